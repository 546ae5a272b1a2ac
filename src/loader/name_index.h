// Small helpers for the loader's hot paths: exact name comparison and copying
// without a call into the C library (whose string functions are slow on some
// systems for names a few bytes long), and NameIndex, a first-match table from
// exact names to records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/arena.h"
#include "core/hash_slots.h"
#include "core/name_hash.h"

namespace qob {

inline bool same_name(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr size_t name_length(const char* s) {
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

// Maps names to the first record added under each exact name (the record's
// own `name`). Records are found by their NameHash and confirmed by
// comparing the text.
template <class T>
class NameIndex {
  public:
    T* find(const char* name) const { return find(name, name_hash(name)); }
    T* find(const char* name, uint32_t h) const {
        return slots_.find(h, [name](const T* r) { return same_name(r->name, name); });
    }
    // Adds `record` unless a record of its name is there already.
    void add(T* record) {
        uint32_t h = name_hash(record->name);
        if (!find(record->name, h)) slots_.insert(h, record);
    }

  private:
    HashSlots<T> slots_;
};

}  // namespace qob
