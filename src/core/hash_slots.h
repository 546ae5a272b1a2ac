// HashSlots: records found by a 32-bit hash, open addressing with linear
// probing over a power-of-two table (Fibonacci hashing picks the home slot).
// Lookups take a predicate that confirms a candidate of the right hash, so
// the same table serves keys that are the hash itself and keys that are
// names. Nothing is ever removed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qob {

template <class T>
class HashSlots {
  public:
    explicit HashSlots(size_t initial_slots = 8) : initial_(initial_slots) {}

    // The first record of hash h that `same` accepts, or null.
    template <class Same>
    T* find(uint32_t h, Same same) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(h);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.record) return nullptr;
            if (s.hash == h && same(s.record)) return s.record;
        }
    }

    // Adds `record` under h (the caller keeps a record that is there already).
    void insert(uint32_t h, T* record) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        put({h, record});
        ++count_;
    }

  private:
    struct Slot {
        uint32_t hash;
        T* record;
    };
    void put(const Slot& s) {
        size_t i = home(s.hash);
        while (slots_[i].record) i = (i + 1) & mask_;
        slots_[i] = s;
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? initial_ : old.size() * 2, Slot{0, nullptr});
        mask_ = slots_.size() - 1;
        shift_ = 32 - static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(slots_.size())));
        for (const Slot& s : old)
            if (s.record) put(s);
    }
    size_t home(uint32_t h) const { return (h * 0x9E3779B1u) >> shift_; }

    std::vector<Slot> slots_;
    size_t initial_;
    size_t mask_ = 0;
    unsigned shift_ = 32;
    size_t count_ = 0;
};

}  // namespace qob
