// The runtime's heap for script objects and strings: blocks up to
// SmallHeap::kMaxBlock bytes come from one process-wide SmallHeap, larger
// ones from the C heap. Callers pass the size they asked for when they free
// a block; it only has to fall on the same side of the limit as at
// allocation, which picks the heap.
//
// Sanitizer builds send everything to the C heap so that every block keeps
// its own bounds, use-after-free and leak checking.
//
// The heap knows its own blocks. Every block it takes from the C heap is in
// a registry (core/block_registry.h); the small heap knows its chunks. So
// any address can be asked, without reading memory the heap does not own:
//
//   owns(p)            p is (or lies in) memory of the runtime heap: an object
//                      block, a string record, a small string buffer. Such a
//                      block must never reach the C heap's free or realloc.
//   is_live_object(p)  p is an object block handed out by alloc_object and
//                      not yet freed. A double release, a struct, the Global
//                      record, a string record or any other address is not.
//
// An object block carries a header of two words before the object (the
// script-visible object starts after it, so its layout is the class's):
//
//   object - 8   tag    kLiveObjectTag ^ the object's address while live, 0 once freed
//   object - 4   size   the object's size in bytes, as asked of alloc_object
//
// The tag is odd, so a freed small block (whose first word becomes a
// free-list link, a multiple of 8 or null) never reads as live.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/block_registry.h"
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
// Every block the runtime heap took from the C heap.
extern BlockRegistry g_large;

inline bool is_small(size_t n) {
#ifdef QOB_HEAP_DIRECT
    (void)n;
    return false;
#else
    return n <= SmallHeap::kMaxBlock;
#endif
}

// A block of the C heap, recorded; throws std::bad_alloc.
void* alloc_large(size_t n, bool zeroed);
void free_large(void* p);

// Uninitialised; throws std::bad_alloc.
inline void* alloc(size_t n) {
    if (is_small(n)) return g_small.alloc(n);
    return alloc_large(n, false);
}

inline void* alloc_zeroed(size_t n) {
    if (is_small(n)) {
        void* p = g_small.alloc(n);
        std::memset(p, 0, n);
        return p;
    }
    return alloc_large(n, true);
}

inline void free(void* p, size_t n) {
    if (!p) return;
    if (is_small(n))
        g_small.free(p);
    else
        free_large(p);
}

// --- object blocks ---------------------------------------------------------------

struct ObjectHeader {
    uint32_t tag;
    uint32_t size;
};
static_assert(sizeof(ObjectHeader) == 8, "objects stay 8-aligned behind their header");
constexpr uint32_t kLiveObjectTag = 0x0B1EC7A5u;

inline ObjectHeader* header_of(const void* obj) {
    return reinterpret_cast<ObjectHeader*>(const_cast<char*>(static_cast<const char*>(obj)) - sizeof(ObjectHeader));
}
inline uint32_t live_tag(const void* obj) {
    return kLiveObjectTag ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(obj));
}

// A zero-filled object block of n bytes (the object's address, 8-aligned);
// throws std::bad_alloc.
inline void* alloc_object(size_t n) {
    char* block = static_cast<char*>(alloc_zeroed(n + sizeof(ObjectHeader)));
    void* obj = block + sizeof(ObjectHeader);
    header_of(obj)->tag = live_tag(obj);
    header_of(obj)->size = static_cast<uint32_t>(n);
    return obj;
}

// Frees a block of alloc_object (whatever size the caller believes it has:
// the header knows).
inline void free_object(void* obj) {
    if (!obj) return;
    ObjectHeader* h = header_of(obj);
    size_t n = h->size + sizeof(ObjectHeader);
    h->tag = 0;
    free(h, n);
}

// The size alloc_object was asked for.
inline size_t object_size(const void* obj) { return header_of(obj)->size; }

// Only memory the heap owns is read: the header of a small object when it
// lies in a chunk's blocks, a large one's when the registry has its block.
// A live tag is made from the object's address, and pointers never hold one
// (they are multiples of 8, the tag is odd), so only an object's own header
// reads as live.
bool is_live_large(const void* p);
#pragma GCC diagnostic push
// Inlined where a block of the C heap is in sight, the header read looks out
// of bounds to the compiler; it runs only for the heap's own memory.
#pragma GCC diagnostic ignored "-Warray-bounds"
inline bool is_live_object(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    if (a < 0x10000 || a % 8 != 0) return false;
    const ObjectHeader* h = header_of(p);
    if (g_small.in_block_area(h)) return h->tag == live_tag(p);
    return is_live_large(p);
}
#pragma GCC diagnostic pop
bool owns(const void* p);

}  // namespace qob::heap
