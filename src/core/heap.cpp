/*
 * Routes large blocks through the C heap while recording each in g_large, so the two queries can
 * recognise an address from g_small and that registry.
 */
#include "core/heap.h"

namespace qob::heap {

constinit SmallHeap g_small;
constinit BlockRegistry g_large;

void* alloc_large(size_t n, bool zeroed) {
    void* p = zeroed ? std::calloc(1, n ? n : 1) : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    try {
        // Recording may throw; the block is then freed, since the caller never receives its
        // address.
        g_large.add(p);
    } catch (...) {
        std::free(p);
        throw;
    }
    return p;
}

void free_large(void* p) {
    g_large.remove(p);
    std::free(p);
}

bool is_live_large(const void* p) {
    const ObjectHeader* h = header_of(p);
    // The registry is asked first, so h is read only inside a registered block.
    return g_large.contains(h) && h->tag == live_tag(p);
}

bool owns(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    if (a < 0x10000) return false;
    if (g_small.holds(p) || g_large.contains(p)) return true;
    // An object's address lies one header after its block's start.
    return a % 8 == 0 && g_large.contains(header_of(p));
}

}  // namespace qob::heap
