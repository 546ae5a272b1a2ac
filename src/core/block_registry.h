// BlockRegistry: the set of block addresses the runtime heap took from the C
// heap (every block in the sanitizer builds, only the blocks too large for
// the small heap otherwise), so that the heap can tell one of its own blocks
// from any other address without reading memory it does not own.
//
// Open addressing with linear probing over a power-of-two table of
// addresses; a removed address leaves a tombstone until the next rehash.
// The table itself lives on the C heap. One spin lock serialises all
// threads; every operation holds it for a probe sequence.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qob {

class BlockRegistry {
  public:
    constexpr BlockRegistry() = default;
    BlockRegistry(const BlockRegistry&) = delete;
    BlockRegistry& operator=(const BlockRegistry&) = delete;
    // No destructor: the process-wide registry must outlive every static
    // object that frees a block at exit. release() empties a registry.

    // Records p (not null, not recorded). Throws std::bad_alloc when the
    // table cannot grow; p is then not recorded.
    void add(const void* p);
    // Forgets p; an address that is not recorded is left alone.
    void remove(const void* p);
    bool contains(const void* p) const;
    size_t size() const;
    // Forgets every address and gives the table back.
    void release();

  private:
    static constexpr uintptr_t kEmpty = 0;
    static constexpr uintptr_t kRemoved = 1;   // never a block address (blocks are 8-aligned)

    size_t home(uintptr_t a) const { return (static_cast<uint32_t>(a >> 3) * 0x9E3779B1u) >> shift_; }
    // The slot holding a, or the empty slot that ends its probe sequence.
    size_t probe(uintptr_t a) const;
    void grow();   // lock held
    void lock() const;
    void unlock() const { busy_.store(false, std::memory_order_release); }

    mutable std::atomic<bool> busy_{false};
    uintptr_t* slots_ = nullptr;
    size_t capacity_ = 0;   // slots, a power of two or 0
    size_t used_ = 0;       // recorded addresses
    size_t removed_ = 0;    // tombstones
    unsigned shift_ = 32;
};

}  // namespace qob
