// The typed push and pop operations through which the dispatch loop, the std
// function handlers and the native bridge exchange values on an EvalStack.
//
// Pushes write the cell at `count` and increment it; pops decrement `count`
// and convert the cell that was on top to the wanted type. A pop that does not
// accept the cell's tag raises the conversion error "Cannot convert '<from>'
// to '<to>'" (the cell is already popped). Pushing onto a full stack raises
// "Evaluation stack overflow.", popping an empty one "Evaluation stack
// underflow."; both are ordinary script errors.
//
// What each pop accepts:
//   pop_bool     bool, int, pointer, IDispatch, IUnknown (payload != 0), long (!= 0),
//                double (!= 0.0, NaN is true), string (len != 0), method (either word != 0)
//   pop_int      int, bool
//   pop_long     int, bool (sign-extended), long
//   pop_double   int, double, long
//   pop_float    as pop_double, then rounded to float
//   pop_string   string: the cell's own RtString, valid until the cell is written again
//   pop_pointer  pointer, int, IDispatch, IUnknown
//   pop_method   method; the int 0 as the null method value
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/rt_string.h"
#include "core/value.h"
#include "interp/eval_stack.h"
#include "interp/exceptions.h"

namespace qob {

[[noreturn]] void stack_overflow();
[[noreturn]] void stack_underflow();
// The conversion error. A `from_tag` of -1 names no known type ("undefined
// type"); use conversion_error_top to name the tag of a stack's top cell.
[[noreturn]] void conversion_error(int from_tag, int to_tag);
[[noreturn]] void conversion_error_top(const EvalStack* stack, int to_tag);

// Copies characters into a stack cell's string, reusing its buffer when it is
// large enough (so steady string traffic through the stack does not allocate).
inline void cell_assign(RtString& dst, const char16_t* p, int32_t n) {
    if (n <= dst.mlen && dst.data) {
        char16_t* d = dst.data;
        if (n <= 16 && (p + n <= d || p >= d + n)) {
            // Short texts by a loop, two units a step: memmove is a call
            // into the C library (another module on Windows).
            int32_t i = 0;
            for (; i + 2 <= n; i += 2) {
                uint32_t w;
                std::memcpy(&w, p + i, 4);
                std::memcpy(d + i, &w, 4);
            }
            if (i < n) d[i] = p[i];
        } else {
            std::memmove(d, p, static_cast<size_t>(n) * sizeof(char16_t));
        }
        dst.len = n;
        dst.data[n] = 0;
    } else {
        dst.assign(p, static_cast<size_t>(n));
    }
}

// --- raw cell access ------------------------------------------------------

inline StackValue& push_cell(EvalStack* s) {
    int32_t n = s->count;
    if (__builtin_expect(n >= kStackCells, 0)) stack_overflow();
    s->count = n + 1;
    return s->cells[n];
}

inline StackValue& pop_cell(EvalStack* s) {
    int32_t n = s->count;
    if (__builtin_expect(n <= 0, 0)) stack_underflow();
    s->count = n - 1;
    return s->cells[n - 1];
}

// --- pushes ----------------------------------------------------------------

inline void push_bool(EvalStack* s, bool b) { push_cell(s).set_bool(b); }
inline void push_int(EvalStack* s, int32_t i) { push_cell(s).set_int(i); }
inline void push_long(EvalStack* s, int64_t l) { push_cell(s).set_long(l); }
inline void push_double(EvalStack* s, double d) { push_cell(s).set_double(d); }
inline void push_pointer(EvalStack* s, const void* p) { push_cell(s).set_ptr(p); }
inline void push_method(EvalStack* s, const void* method, const void* target) {
    push_cell(s).set_method(method, target);
}

inline void push_string(EvalStack* s, const char16_t* text, size_t n) {
    int32_t c = s->count;
    if (__builtin_expect(c >= kStackCells, 0)) stack_overflow();
    StackValue& v = s->cells[c];
    cell_assign(v.str, text, static_cast<int32_t>(n));
    v.tag = vt_string;
    s->count = c + 1;
}
inline void push_string(EvalStack* s, const RtString& str) {
    push_string(s, str.chars(), static_cast<size_t>(str.len));
}
// Narrow text in the system code page.
void push_string(EvalStack* s, const char* text);
void push_string(EvalStack* s, const char* text, size_t n);

// --- pops ------------------------------------------------------------------

[[noreturn]] void pop_failed(const StackValue& cell, int to_tag);
bool pop_bool_slow(const StackValue& cell);
int64_t pop_long_slow(const StackValue& cell);
double pop_double_slow(const StackValue& cell);
PMethod pop_method_slow(const StackValue& cell);

inline bool pop_bool(EvalStack* s) {
    StackValue& c = pop_cell(s);
    if (__builtin_expect(c.tag == vt_bool || c.tag == vt_int, 1)) return c.lo != 0;
    return pop_bool_slow(c);
}

inline int32_t pop_int(EvalStack* s) {
    StackValue& c = pop_cell(s);
    if (__builtin_expect(c.tag == vt_int || c.tag == vt_bool, 1)) return c.as_int();
    pop_failed(c, vt_int);
}

inline int64_t pop_long(EvalStack* s) {
    StackValue& c = pop_cell(s);
    if (__builtin_expect(c.tag == vt_long, 1)) return c.as_long();
    return pop_long_slow(c);
}

inline double pop_double(EvalStack* s) {
    StackValue& c = pop_cell(s);
    if (__builtin_expect(c.tag == vt_double, 1)) return c.as_double();
    return pop_double_slow(c);
}

inline float pop_float(EvalStack* s) { return static_cast<float>(pop_double(s)); }

inline RtString& pop_string(EvalStack* s) {
    StackValue& c = pop_cell(s);
    if (__builtin_expect(c.tag == vt_string, 1)) return c.str;
    pop_failed(c, vt_string);
}

inline void* pop_pointer(EvalStack* s) {
    StackValue& c = pop_cell(s);
    uint32_t t = c.tag;
    if (__builtin_expect(t == vt_pointer || t == vt_int || t == vt_idispatch || t == vt_iunknown, 1))
        return c.as_ptr();
    pop_failed(c, vt_pointer);
}

inline PMethod pop_method(EvalStack* s) {
    StackValue& c = pop_cell(s);
    if (__builtin_expect(c.tag == vt_method, 1)) return c.as_method();
    return pop_method_slow(c);
}

// Pops the top value into slot n of the frame, converted by the slot's type
// letter; an unknown letter raises "Stack Error : pop_stack_to_variable".
void pop_stack_to_variable(CallFrame* frame, int n);

// Copies a whole cell (tag, payload, characters of a string) into another.
inline void copy_cell(StackValue& dst, const StackValue& src) {
    if (src.tag == vt_string) cell_assign(dst.str, src.str.chars(), src.str.len);
    dst.tag = src.tag;
    dst.lo = src.lo;
    dst.hi = src.hi;
}

}  // namespace qob
