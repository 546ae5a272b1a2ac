// Native memory blocks (the C heap, which scripts share with DLLs), the
// conversions of the top value to an int or a pointer, and the stack's spare
// string buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/heap.h"
#include "lib/objects/handlers.h"
#include "lib/std_group.h"

namespace qob::objects {

namespace {

// A block of the runtime heap (an object, a string record) must never reach
// the C heap's free or realloc: that would corrupt both heaps.
void* native_block(void* p, const char16_t* fn) {
    if (!p) return p;
    checked_pointer(p);
    if (heap::owns(p)) {
        std::u16string text = fn;
        text += u": the address is an object or string of the runtime, not native memory.";
        raise_script_error(text);
    }
    return p;
}

size_t byte_count(int32_t n, const char16_t* fn) {
    if (n < 0) {
        std::u16string text = fn;
        text += u": the length is negative.";
        raise_script_error(text);
    }
    return static_cast<size_t>(n);
}

// A range of n bytes at p: null-page addresses are refused unless n is 0.
void* range(void* p, size_t n) { return n ? checked_pointer(p) : p; }

void push_block(EvalStack* s, void* p) { push_new(s, p, [](void* b) { std::free(b); }); }

bool is_space(char16_t c) { return c == ' ' || (c >= 9 && c <= 13); }

// A decimal integer at the start of the text: blanks, a sign, the digits up
// to the first other character (0 without digits), saturated to 32 bits.
int32_t parse_int(const RtString& s) {
    const char16_t* p = s.chars();
    const char16_t* end = p + s.len;
    while (p < end && is_space(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// A double truncated toward zero, saturated (NaN gives 0).
int32_t truncate(double d) {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

StackValue& top_cell(EvalStack* s) {
    if (s->count <= 0) stack_underflow();
    return s->top();
}

}  // namespace

// malloc(size) -> an uninitialised block of the C heap, null when it cannot
// be had (or the size is negative).
void std_malloc(CallFrame* f) {
    auto [size] = pop_args<int32_t>(f);
    push_block(f->stack, size < 0 ? nullptr : std::malloc(size ? static_cast<size_t>(size) : 1));
}

// calloc(count, size) -> count * size zero bytes, null when the product does
// not fit (or either is negative).
void std_calloc(CallFrame* f) {
    auto [count, size] = pop_args<int32_t, int32_t>(f);
    uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
    bool bad = count < 0 || size < 0 || bytes > SIZE_MAX;
    push_block(f->stack, bad ? nullptr : std::calloc(bytes ? static_cast<size_t>(bytes) : 1, 1));
}

// realloc(block, size) -> the block resized (contents kept), null when it
// cannot be (the old block then stays).
void std_realloc(CallFrame* f) {
    auto [p, size] = pop_args<void*, int32_t>(f);
    native_block(p, u"realloc");
    void* q = size < 0 ? nullptr : std::realloc(p, size ? static_cast<size_t>(size) : 1);
    push_pointer(f->stack, q);
}

// free(block): gives a C heap block back (struct memory, malloc's blocks).
void std_free(CallFrame* f) {
    auto [p] = pop_args<void*>(f);
    std::free(native_block(p, u"free"));
}

// memdup(block, size) -> a new block holding a copy, null when none can be had.
void std_memdup(CallFrame* f) {
    auto [p, size] = pop_args<void*, int32_t>(f);
    size_t n = byte_count(size, u"memdup");
    range(p, n);
    void* q = std::malloc(n ? n : 1);
    if (q && n) std::memcpy(q, p, n);
    push_block(f->stack, q);
}

// memcpy / memmove(destination, source, length) -> destination; overlapping
// blocks are copied correctly by both.
void std_memmove(CallFrame* f) {
    auto [dst, src, length] = pop_args<void*, void*, int32_t>(f);
    size_t n = byte_count(length, u"memcpy");
    if (n) std::memmove(range(dst, n), range(src, n), n);
    push_pointer(f->stack, dst);
}

// memset(destination, value, length) -> destination.
void std_memset(CallFrame* f) {
    auto [dst, value, length] = pop_args<void*, int32_t, int32_t>(f);
    size_t n = byte_count(length, u"memset");
    if (n) std::memset(range(dst, n), value & 0xFF, n);
    push_pointer(f->stack, dst);
}

// memcmp(a, b, length) -> -1, 0 or 1, the first differing byte deciding as
// an unsigned number.
void std_memcmp(CallFrame* f) {
    auto [a, b, length] = pop_args<void*, void*, int32_t>(f);
    size_t n = byte_count(length, u"memcmp");
    int r = n ? std::memcmp(range(a, n), range(b, n), n) : 0;
    push_int(f->stack, r < 0 ? -1 : r > 0 ? 1 : 0);
}

// address(pointer, index) -> pointer + 4 * index.
void std_address(CallFrame* f) {
    auto [p, index] = pop_args<void*, int32_t>(f);
    auto a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) + static_cast<uint32_t>(index) * 4u;
    push_pointer(f->stack, reinterpret_cast<void*>(static_cast<uintptr_t>(a)));
}

// Native(value) -> int, converting the top cell in place: a bool to 0 or 1, a
// double truncated toward zero, a string parsed as a decimal integer, any
// other value its low 32 bits.
void std_native(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    int32_t v;
    switch (c.tag) {
        case vt_bool: v = c.lo ? 1 : 0; break;
        case vt_double: v = truncate(c.as_double()); break;
        case vt_string: v = parse_int(c.str); break;
        default: v = static_cast<int32_t>(c.lo); break;
    }
    c.set_int(v);
}

// Ptr(value) -> pointer, in place: an int or a long's low 32 bits, a string
// parsed as Native parses it; any other value stays as it is.
void std_ptr(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    switch (c.tag) {
        case vt_int:
        case vt_long: c.set_ptr(reinterpret_cast<void*>(static_cast<uintptr_t>(c.lo))); break;
        case vt_string: c.set_ptr(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(parse_int(c.str))))); break;
        default: break;
    }
}

// stack_free_unused(): gives back the character buffers that the cells above
// the top of the calling thread's stack keep for reuse.
void std_stack_free_unused(CallFrame* f) {
    EvalStack* s = f->stack;
    for (int32_t i = s->count; i < kStackCells; ++i) s->cells[i].str.clear();
}

}  // namespace qob::objects
