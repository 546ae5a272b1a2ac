/*
 * Lookup tables from type letters and value tags to widths and display names. Letters and tags are
 * separate numberings, so a caller must pick the function that matches what it holds. Unknown
 * input gets width 0 or a fallback name, never a failure.
 */
#include "core/value.h"

namespace qob {

int type_width(int letter) {
    switch (letter) {
        case 'b': case 'e': return 1;
        case 'c': case 'm': return 2;
        case 'd': case 'l': case 't': return 8;
        case 'f': case 'i': case 'n': case 'p': case 's': case 'v': return 4;
        default: return 0;
    }
}

// The names stand in ValueTag order, so tag 5 gives int. A new tag needs an entry here and in the
// narrow table, and a higher bound in both; the unsigned parameter makes that one comparison
// enough.
const char16_t* type_name(uint32_t tag) {
    static const char16_t* const names[] = {u"bool",   u"byte", u"char",   u"short",  u"pointer",   u"int",     u"float",
                                            u"double", u"string", u"long", u"IDispatch", u"IUnknown", u"method"};
    return tag < 13 ? names[tag] : u"undefined type";
}

const char* type_name_narrow(uint32_t tag) {
    static const char* const names[] = {"bool",   "byte",   "char", "short",     "pointer",  "int",   "float",
                                        "double", "string", "long", "IDispatch", "IUnknown", "method"};
    return tag < 13 ? names[tag] : "undefined type";
}

// The letter v has a width but no case here, so it gets the fallback name.
const char16_t* type_code_name(int letter) {
    switch (letter) {
        case 'b': return u"bool";
        case 'c': return u"char";
        case 'd': return u"double";
        case 'e': return u"byte";
        case 'f': return u"float";
        case 'i': return u"int";
        case 'l': return u"long";
        case 'm': return u"short";
        case 'n': return u"native";
        case 'p': return u"pointer";
        case 's': return u"string";
        case 't': return u"method";
        default: return u"undefined type";
    }
}

}  // namespace qob
