// Method header lines: "method <qualified name>.<attributes>", where the
// attribute text has exactly the form "[a:A][m:M][p:PP][r:R][v:S]":
//
//   position  0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24..
//             [ a : A ] [ m : M ] [  p  :  P  P  ]  [  r  :  R  ]  [  v  :  S... ]
//
// A access (one decimal digit), M modifier (one decimal digit), PP parameter
// count (two hexadecimal digits), R return TypeCode, S one TypeCode per slot
// (parameters first, then locals). A call frame has 32 slots.
#pragma once
#include <string>
#include <string_view>

namespace qob::tools {

constexpr int kMaxSlots = 32;

struct MethodHeader {
    std::string name;  // qualified name: "Class::Method" or a plain name
    int access = 0;
    int modifier = 0;
    int params = 0;
    char result = 'v';
    std::string slots;
};

// Parses the operand of a `method` line ("WinMain.[a:0][m:0][p:04][r:i][v:pppi]").
// On failure returns false and sets `error`.
bool parse_method_header(std::string_view operand, MethodHeader& header, std::string& error);

}  // namespace qob::tools
