// Small helpers for the loader's hot paths: exact name comparison and copying
// without a call into the C library (whose string functions are slow on some
// systems for names a few bytes long), and NameIndex, a first-match table from
// exact names to records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/arena.h"
#include "core/name_hash.h"

namespace qob {

inline bool same_name(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

inline size_t name_length(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return static_cast<size_t>(p - s);
}

// A NUL-terminated copy of s[0..n) in the arena.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) inline char* copy_name(Arena& a, const char* s,
                                                                                       size_t n) {
    auto* d = static_cast<char*>(a.alloc(n + 1, 1));
    size_t i = 0;
    for (; i + 4 <= n; i += 4) __builtin_memcpy(d + i, s + i, 4);
    for (; i < n; ++i) d[i] = s[i];
    d[n] = 0;
    return d;
}

// Maps names to the first record added under each exact name. Records are
// found by their NameHash and confirmed by comparing the text.
template <class T>
class NameIndex {
  public:
    T* find(const char* name) const { return find(name, name_hash(name)); }
    T* find(const char* name, uint32_t h) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = home(h);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.name) return nullptr;
            if (s.hash == h && same_name(s.name, name)) return s.record;
        }
    }
    // Adds `record` under `name` (which must outlive the index) unless the
    // name is there already.
    void add(const char* name, T* record) {
        uint32_t h = name_hash(name);
        if (find(name, h)) return;
        if ((count_ + 1) * 2 > slots_.size()) grow();
        put({h, name, record});
        ++count_;
    }

  private:
    struct Slot {
        uint32_t hash;
        const char* name;
        T* record;
    };
    void put(const Slot& s) {
        size_t i = home(s.hash);
        while (slots_[i].name) i = (i + 1) & mask_;
        slots_[i] = s;
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 8 : old.size() * 2, Slot{0, nullptr, nullptr});
        mask_ = slots_.size() - 1;
        shift_ = 32 - static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(slots_.size())));
        for (const Slot& s : old)
            if (s.name) put(s);
    }
    // Fibonacci hashing: the table's index is the top bits of hash * 2^32/phi.
    size_t home(uint32_t h) const { return (h * 0x9E3779B1u) >> shift_; }
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 32;
    size_t count_ = 0;
};

}  // namespace qob
