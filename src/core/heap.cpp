#include "core/heap.h"

namespace qob::heap {

constinit SmallHeap g_small;
constinit BlockRegistry g_large;

void* alloc_large(size_t n, bool zeroed) {
    void* p = zeroed ? std::calloc(1, n ? n : 1) : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    try {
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

namespace {
// Whether `block` is where a block of the runtime heap begins.
bool is_block(const void* block) { return g_small.is_block_start(block) || g_large.contains(block); }
}  // namespace

bool is_live_object(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    if (a < 0x10000 || a % 8 != 0) return false;
    const ObjectHeader* h = header_of(p);
    // Only memory the heap owns is read: the header lies at the start of the
    // block the object would be in.
    return is_block(h) && h->tag == live_tag(p);
}

bool owns(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    if (a < 0x10000) return false;
    if (g_small.holds(p) || g_large.contains(p)) return true;
    // An object's address lies one header after its block's start.
    return a % 8 == 0 && g_large.contains(header_of(p));
}

}  // namespace qob::heap
