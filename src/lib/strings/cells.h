// What the string, number and conversion functions share: the top cell that
// many of them transform in place, and the text search.
//
// In place means: the function pops its other arguments, leaves its first
// argument's cell on the stack and rewrites it (tag, payload or characters),
// so the result sits where the argument was and its buffer is reused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/rt_string.h"
#include "interp/eval_stack.h"
#include "interp/stack_ops.h"

namespace qob {

// The top cell ("Evaluation stack underflow." on an empty stack).
inline StackValue& top_cell(EvalStack* s) {
    if (__builtin_expect(s->count <= 0, 0)) stack_underflow();
    return s->cells[s->count - 1];
}

// The top cell's string, to be rewritten in place. A cell of another kind is
// popped and raises the conversion error to string, as pop_string does.
inline RtString& top_string(EvalStack* s) {
    StackValue& c = top_cell(s);
    if (__builtin_expect(c.tag != vt_string, 0)) {
        s->count -= 1;
        pop_failed(c, vt_string);
    }
    return c.str;
}

// Replaces the top cell with a string of these characters (reusing the
// cell's buffer when it is large enough).
inline void set_top_string(EvalStack* s, const char16_t* p, size_t n) {
    StackValue& c = top_cell(s);
    cell_assign(c.str, p, static_cast<int32_t>(n));
    c.tag = vt_string;
}

// Keeps the first n units of s (n <= len) without touching its buffer.
inline void cut(RtString& s, int32_t n) {
    s.len = n;
    if (s.data) s.data[n] = 0;
}

// A string built on the runtime heap and then swapped into a cell: the cell
// takes the new buffer and the builder frees the old one, so a result is
// never copied once more. Frees what it holds when an error leaves early.
struct BuiltString {
    RtString s{};
    BuiltString() = default;
    BuiltString(const BuiltString&) = delete;
    BuiltString& operator=(const BuiltString&) = delete;
    ~BuiltString() { s.clear(); }
    void swap_into(RtString& cell) {
        RtString t = cell;
        cell = s;
        s = t;
    }
};

// First position >= from of `needle` in `text`, or `npos`. The folded form
// compares with A-Z folded to a-z (no other character folds).
constexpr size_t npos = static_cast<size_t>(-1);
size_t find_text(const char16_t* text, size_t n, const char16_t* needle, size_t m, size_t from);
size_t find_text_folded(const char16_t* text, size_t n, const char16_t* needle, size_t m, size_t from);

// Copies n units between buffers that do not overlap; short copies stay
// inline.
void copy_units(char16_t* d, const char16_t* s, size_t n);

inline char16_t fold_ascii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace qob
