#include "core/rt_string.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/heap.h"

namespace qob {

namespace {
const char16_t kEmpty[1] = {0};

// Bytes of the buffer for a capacity of n code units. The heap block is
// chosen by this size, so it is also what the block is freed by.
size_t buffer_bytes(int32_t n) { return (static_cast<size_t>(n) + 1) * sizeof(char16_t); }

// A buffer too large for the small heap keeps its block's real size in a
// word before the text, so that a growing string learns whether it still
// fits without asking the heap (a heap size query is a locked walk on some
// heaps, and an append asks every time because mlen is exact).
struct BigBlock {
    size_t bytes;
    size_t pad;   // keeps the text 8-aligned
};

BigBlock* big_of(char16_t* p) { return reinterpret_cast<BigBlock*>(p) - 1; }

char16_t* big_text(BigBlock* b) { return reinterpret_cast<char16_t*>(b + 1); }

#ifndef QOB_HEAP_DIRECT
// One freed block of a mid-sized text is kept per thread for the next buffer
// of about its size: such a text is often made and dropped again and again
// (the stack trace of every caught throw), and the C heap's path for blocks
// of this size is a slow one. (Not in the sanitizer builds, where every
// block goes back at once so that a use after free is seen.)
constexpr size_t kKeptMin = 512;
constexpr size_t kKeptMax = 4096;
struct KeptBlock {
    BigBlock* block = nullptr;
    bool ended = false;   // the thread is ending: nothing more is kept
    ~KeptBlock() {
        std::free(block);
        block = nullptr;
        ended = true;
    }
};
thread_local KeptBlock t_kept;
#endif

char16_t* alloc_buffer(size_t bytes) {
    if (heap::is_small(bytes)) return static_cast<char16_t*>(heap::alloc(bytes));
#ifndef QOB_HEAP_DIRECT
    if (bytes >= kKeptMin && bytes <= kKeptMax) {
        BigBlock* k = t_kept.block;
        // (its size word stays the block's real size: the capacity it offers)
        if (k && k->bytes >= bytes && k->bytes <= bytes * 2) {
            t_kept.block = nullptr;
            return big_text(k);
        }
    }
#endif
    auto* b = static_cast<BigBlock*>(std::malloc(sizeof(BigBlock) + bytes));
    if (!b) throw std::bad_alloc();
    b->bytes = bytes;
    return big_text(b);
}

void free_buffer(char16_t* p, size_t bytes) {
    if (!p) return;
    if (heap::is_small(bytes)) {
        heap::free(p, bytes);
        return;
    }
    BigBlock* b = big_of(p);
#ifndef QOB_HEAP_DIRECT
    if (b->bytes >= kKeptMin && b->bytes <= kKeptMax && !t_kept.ended) {
        std::swap(b, t_kept.block);   // the newer block is kept, the older one goes back
        if (!b) return;
    }
#endif
    std::free(b);
}

size_t buffer_capacity(char16_t* p, size_t bytes) {
    return heap::is_small(bytes) ? SmallHeap::block_size(p) : big_of(p)->bytes;
}

// A buffer of at least `bytes` holding the first `old` bytes of p.
char16_t* resize_buffer(char16_t* p, size_t old, size_t bytes) {
    if (!heap::is_small(old) && !heap::is_small(bytes)) {
        auto* b = static_cast<BigBlock*>(std::realloc(big_of(p), sizeof(BigBlock) + bytes));
        if (!b) throw std::bad_alloc();
        b->bytes = bytes;
        return big_text(b);
    }
    char16_t* q = alloc_buffer(bytes);
    std::memcpy(q, p, old < bytes ? old : bytes);
    free_buffer(p, old);
    return q;
}

char16_t* alloc_units(int32_t n) { return alloc_buffer(buffer_bytes(n)); }
}  // namespace

const char16_t* RtString::empty_text() { return kEmpty; }

size_t u16len(const char16_t* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

std::u16string widen_narrow(const char* s, size_t n) {
    std::u16string out(n, u'\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(s[i]);
    return out;
}

std::u16string widen_narrow(const char* s) { return s ? widen_narrow(s, std::strlen(s)) : std::u16string(); }

void RtString::clear() {
    free_buffer(data, buffer_bytes(mlen));
    data = nullptr;
    len = 0;
    mlen = 0;
}

// The capacity scripts see (mlen) is always exactly what was needed, but the
// heap block behind a growing string grows geometrically: a string built by
// repeated appends then reallocates a logarithmic number of times, not once
// per append (a realloc is expensive on some heaps even when it grows in place).
void RtString::reserve_exact(int32_t n) {
    if (n <= mlen && data) return;
    size_t need = buffer_bytes(n);
    if (!data) {
        data = alloc_buffer(need);
        mlen = n;
        return;
    }
    size_t old = buffer_bytes(mlen);
    size_t block = buffer_capacity(data, old);
    if (need <= block) {
        mlen = n;
        return;
    }
    // Small buffers move up one block size at a time (the block is found
    // from mlen, so it must be the one for exactly this capacity).
    if (!heap::is_small(need) && block * 2 > need) need = block * 2;
    data = resize_buffer(data, old, need);
    mlen = n;
}

void RtString::take_text(RtString& src, int32_t n) {
    if (&src == this) return;
    // Only blocks of the C heap may be larger than their string's capacity
    // says (the small heap finds a block's size from the capacity).
    if (n > 0 && src.data && !heap::is_small(buffer_bytes(n)) && !heap::is_small(buffer_bytes(src.mlen))) {
        clear();
        data = src.data;
        len = n;
        mlen = n;
        data[n] = 0;
        src.data = nullptr;
        src.len = 0;
        src.mlen = 0;
        return;
    }
    assign(src.chars(), static_cast<size_t>(n));
}

void RtString::assign(const RtString& src) {
    if (&src == this) return;
    if (src.len == 0) {
        clear();
        return;
    }
    reserve_exact(src.len);
    std::memcpy(data, src.data, static_cast<size_t>(src.len) * sizeof(char16_t));
    len = src.len;
    data[len] = 0;
}

void RtString::assign(const char16_t* text, size_t n) {
    // Wide text sets the capacity to exactly its length.
    if (n == 0) {
        clear();
        return;
    }
    if (static_cast<int32_t>(n) != mlen || !data) {
        char16_t* p = alloc_units(static_cast<int32_t>(n));
        std::memcpy(p, text, n * sizeof(char16_t));
        free_buffer(data, buffer_bytes(mlen));
        data = p;
        mlen = static_cast<int32_t>(n);
    } else {
        std::memmove(data, text, n * sizeof(char16_t));
    }
    len = static_cast<int32_t>(n);
    data[len] = 0;
}

void RtString::assign_narrow(const char* text, size_t n) {
    if (n == 0) {
        clear();
        return;
    }
    reserve_exact(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(text[i]);
    len = static_cast<int32_t>(n);
    data[len] = 0;
}

void RtString::assign_utf8(const char* text, size_t n) {
    size_t units = utf8_to_utf16(text, n, nullptr);
    if (units == 0) {
        clear();
        return;
    }
    reserve_exact(static_cast<int32_t>(units));
    utf8_to_utf16(text, n, data);
    len = static_cast<int32_t>(units);
    data[len] = 0;
}

char16_t* RtString::assign_space(size_t n) {
    if (n == 0) {
        clear();
        return nullptr;
    }
    if (n > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
    if (static_cast<int32_t>(n) != mlen || !data) {
        // Exactly n, as assign of wide text makes it.
        char16_t* p = alloc_units(static_cast<int32_t>(n));
        free_buffer(data, buffer_bytes(mlen));
        data = p;
        mlen = static_cast<int32_t>(n);
    }
    len = static_cast<int32_t>(n);
    data[len] = 0;
    return data;
}

void RtString::append(const char16_t* text, size_t n) {
    if (n == 0) return;
    if (len == 0) {
        assign(text, n);
        return;
    }
    int32_t total = len + static_cast<int32_t>(n);
    if (total > mlen) {
        // Grow in place where the heap can (realloc of a large block usually
        // does not copy), which keeps repeated appends cheap although the
        // capacity always matches the length exactly. The source may live in
        // this string's own buffer.
        ptrdiff_t self = (text >= data && text <= data + len) ? text - data : -1;
        reserve_exact(total);
        if (self >= 0) text = data + self;
    }
    std::memmove(data + len, text, n * sizeof(char16_t));
    len = total;
    data[len] = 0;
}

void RtString::append(const RtString& src) { append(src.chars(), static_cast<size_t>(src.len)); }

void RtString::append_narrow(const char* text, size_t n) {
    if (n == 0) return;
    int32_t old = len;
    int32_t total = len + static_cast<int32_t>(n);
    reserve_exact(total);
    for (size_t i = 0; i < n; ++i) data[old + i] = static_cast<unsigned char>(text[i]);
    len = total;
    data[len] = 0;
}

bool RtString::equals(const RtString& o) const {
    return len == o.len && (len == 0 || std::memcmp(data, o.data, static_cast<size_t>(len) * sizeof(char16_t)) == 0);
}

int RtString::compare(const RtString& o) const {
    int32_t n = len < o.len ? len : o.len;
    for (int32_t i = 0; i < n; ++i)
        if (data[i] != o.data[i]) return data[i] < o.data[i] ? -1 : 1;
    return len == o.len ? 0 : (len < o.len ? -1 : 1);
}

RtString* RtString::create() { return static_cast<RtString*>(heap::alloc_zeroed(sizeof(RtString))); }

void RtString::destroy(RtString* s) {
    if (!s) return;
    free_buffer(s->data, buffer_bytes(s->mlen));
    heap::free(s, sizeof(RtString));
}

}  // namespace qob
