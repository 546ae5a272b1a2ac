// The runtime's heap for script objects and strings: blocks up to
// SmallHeap::kMaxBlock bytes come from one process-wide SmallHeap, larger
// ones from the C heap. Callers pass the size they asked for when they free
// a block; it only has to fall on the same side of the limit as at
// allocation, which picks the heap.
//
// Sanitizer builds send everything to the C heap so that every block keeps
// its own bounds, use-after-free and leak checking.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/small_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define QOB_HEAP_DIRECT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOB_HEAP_DIRECT 1
#endif
#endif

namespace qob::heap {

extern SmallHeap g_small;

inline bool is_small(size_t n) {
#ifdef QOB_HEAP_DIRECT
    (void)n;
    return false;
#else
    return n <= SmallHeap::kMaxBlock;
#endif
}

// Uninitialised; throws std::bad_alloc.
inline void* alloc(size_t n) {
    if (is_small(n)) return g_small.alloc(n);
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

inline void* alloc_zeroed(size_t n) {
    if (is_small(n)) {
        void* p = g_small.alloc(n);
        std::memset(p, 0, n);
        return p;
    }
    void* p = std::calloc(1, n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

inline void free(void* p, size_t n) {
    if (!p) return;
    if (is_small(n))
        g_small.free(p);
    else
        std::free(p);
}

}  // namespace qob::heap
