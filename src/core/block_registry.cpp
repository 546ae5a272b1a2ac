/*
 * Keeps the address set under a spin lock that is not recursive: the public methods take it, while
 * probe and grow expect it held.
 */
#include "core/block_registry.h"

#include <cstdlib>
#include <new>
#include <thread>

namespace qob {

void BlockRegistry::release() {
    lock();
    std::free(slots_);
    slots_ = nullptr;
    capacity_ = used_ = removed_ = 0;
    shift_ = 32;
    unlock();
}

void BlockRegistry::lock() const {
    while (busy_.exchange(true, std::memory_order_acquire)) {
        // Held for a probe sequence: spin briefly, then let the holder run.
        for (int i = 0; i < 64 && busy_.load(std::memory_order_relaxed); ++i) {
#if defined(__i386__) || defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        }
        if (busy_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
}

// Ends only because add keeps at least half the slots empty; the table must not have capacity 0.
size_t BlockRegistry::probe(uintptr_t a) const {
    size_t mask = capacity_ - 1;
    for (size_t i = home(a);; i = (i + 1) & mask)
        if (slots_[i] == a || slots_[i] == kEmpty) return i;
}

void BlockRegistry::grow() {
    // Doubles when the live addresses fill half the table, otherwise only
    // sweeps the tombstones out.
    size_t cap = capacity_ == 0 ? 64 : (used_ + 1) * 2 > capacity_ ? capacity_ * 2 : capacity_;
    auto* fresh = static_cast<uintptr_t*>(std::calloc(cap, sizeof(uintptr_t)));
    // Nothing has changed yet, so the old table stays valid.
    if (!fresh) throw std::bad_alloc();
    uintptr_t* old = slots_;
    size_t old_cap = capacity_;
    slots_ = fresh;
    capacity_ = cap;
    // Leaves home as many top bits as the table needs: 64 slots give shift 26 and indexes 0 to 63.
    shift_ = 32 - static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(cap)));
    removed_ = 0;
    for (size_t i = 0; i < old_cap; ++i)
        if (old[i] != kEmpty && old[i] != kRemoved) slots_[probe(old[i])] = old[i];
    std::free(old);
}

void BlockRegistry::add(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    lock();
    try {
        // With 64 slots the 33rd occupied one triggers this: 32 live addresses double the table,
        // 10 live and 22 tombstones rehash at 64.
        if ((used_ + removed_ + 1) * 2 > capacity_) grow();
    } catch (...) {
        unlock();
        throw;
    }
    // A tombstone on the way is reused; the address is known not to be there.
    size_t mask = capacity_ - 1;
    size_t i = home(a);
    while (slots_[i] != kEmpty && slots_[i] != kRemoved) i = (i + 1) & mask;
    if (slots_[i] == kRemoved) --removed_;
    slots_[i] = a;
    ++used_;
    unlock();
}

void BlockRegistry::remove(const void* p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    lock();
    if (capacity_) {
        size_t i = probe(a);
        if (slots_[i] == a) {
            // An empty slot here would cut off addresses that were placed further along the same
            // probe sequence.
            slots_[i] = kRemoved;
            --used_;
            ++removed_;
        }
    }
    unlock();
}

bool BlockRegistry::contains(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    // These two values mark slots, so a search for null would match an empty slot.
    if (a == kEmpty || a == kRemoved) return false;
    lock();
    bool found = capacity_ && slots_[probe(a)] == a;
    unlock();
    return found;
}

size_t BlockRegistry::size() const {
    lock();
    size_t n = used_;
    unlock();
    return n;
}

}  // namespace qob
