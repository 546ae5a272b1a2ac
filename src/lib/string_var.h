// A `string var` argument of a std function: a string variable passed by
// reference (`ldref` of a string slot, `ldpref` of a string field), that is
// the address of the variable's RtString pointer. The function reads the
// variable's text as input or replaces it as output.
//
//     auto [list, text] = pop_args<NotNull<CPointerList>, StringVar>(f);
//
// An address in the null page is "Null pointer access."; a variable that
// holds no string (a struct's string field before `newstr`) reads as the
// empty text and cannot be written ("String field not allocated.", as the
// field stores say).
#pragma once
#include <cstddef>

#include "core/rt_string.h"
#include "lib/std_group.h"

namespace qob {

struct StringVar {
    RtString** var = nullptr;

    // The text (never null; the empty text when the variable holds none).
    const char16_t* chars() const { return *var ? (*var)->chars() : RtString::empty_text(); }
    size_t size() const { return *var ? static_cast<size_t>((*var)->len) : 0; }
    // The string to write the output into.
    RtString& out() const;
};

inline RtString& StringVar::out() const {
    if (!*var) raise_script_error(u"String field not allocated.");
    return **var;
}

template <>
struct StdArg<StringVar> {
    static StringVar pop(EvalStack* s) { return {checked_pointer(static_cast<RtString**>(pop_pointer(s)))}; }
};

// A text argument given either as a string value or as a string variable by
// reference (ldref): a long text passed by reference is read where it lies
// instead of being copied onto the stack first.
struct TextArg {
    const char16_t* chars;
    size_t size;
};

template <>
struct StdArg<TextArg> {
    static TextArg pop(EvalStack* s) {
        if (s->top_is(vt_string)) {
            RtString& r = pop_string(s);
            return {r.chars(), static_cast<size_t>(r.len)};
        }
        StringVar v = StdArg<StringVar>::pop(s);
        return {v.chars(), v.size()};
    }
};

}  // namespace qob
