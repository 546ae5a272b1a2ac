// The one-letter TypeCodes of declarations and method headers.
#pragma once
#include <string_view>

namespace qob::tools {

// v void, e byte, c char, m short, i int, l long, d double, s string,
// p pointer, b bool, f float, n native, t method.
constexpr bool is_type_code(char c) {
    return std::string_view("vecmildspbfnt").find(c) != std::string_view::npos;
}

// Width in memory (fields, globals, slots); 0 for a letter that is no TypeCode.
constexpr int type_width(char c) {
    switch (c) {
        case 'b': case 'e': return 1;
        case 'c': case 'm': return 2;
        case 'd': case 'l': case 't': return 8;
        case 'f': case 'i': case 'n': case 'p': case 's': case 'v': return 4;
        default: return 0;
    }
}

}  // namespace qob::tools
