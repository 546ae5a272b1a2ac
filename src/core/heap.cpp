#include "core/heap.h"

#include <malloc.h>   // malloc_usable_size, _msize

namespace qob::heap {

constinit SmallHeap g_small;

size_t capacity(const void* p, size_t n) {
    if (!p) return 0;
    if (is_small(n)) return SmallHeap::block_size(p);
#ifdef _WIN32
    return _msize(const_cast<void*>(p));
#else
    return malloc_usable_size(const_cast<void*>(p));
#endif
}

void* resize(void* p, size_t old_n, size_t new_n) {
    if (!p) return alloc(new_n);
    if (!is_small(old_n) && !is_small(new_n)) {
        void* q = std::realloc(p, new_n);
        if (!q) throw std::bad_alloc();
        return q;
    }
    void* q = alloc(new_n);
    std::memcpy(q, p, old_n < new_n ? old_n : new_n);
    free(p, old_n);
    return q;
}

}  // namespace qob::heap
