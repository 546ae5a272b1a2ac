// Arena: a bump allocator for records that live exactly as long as the
// Runtime (instructions, declarations, names, literals). Allocations are
// zero-filled; nothing is freed individually.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qob {

class Arena {
  public:
    explicit Arena(size_t chunk = 256 * 1024) : chunk_(chunk) {}
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* alloc(size_t n, size_t align = 8) {
        uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + (align - 1)) & ~(uintptr_t)(align - 1);
        if (!cur_ || p + n > reinterpret_cast<uintptr_t>(end_)) return alloc_slow(n, align);
        cur_ = reinterpret_cast<char*>(p + n);
        return reinterpret_cast<void*>(p);
    }
    template <class T>
    T* make() {
        return static_cast<T*>(alloc(sizeof(T), alignof(T)));
    }
    char* strdup(const char* s) { return strndup(s, std::strlen(s)); }
    char* strndup(const char* s, size_t n) {
        auto* d = static_cast<char*>(alloc(n + 1, 1));
        std::memcpy(d, s, n);
        d[n] = 0;
        return d;
    }
    // Whether p lies in memory of this arena (a walk over its chunks).
    bool contains(const void* p) const;

  private:
    void* alloc_slow(size_t n, size_t align);
    static constexpr size_t kFirstChunk = 16 * 1024;
    struct Chunk {
        Chunk* prev;
        size_t size;
    };
    size_t chunk_;
    Chunk* head_ = nullptr;
    char* cur_ = nullptr;
    char* end_ = nullptr;
};

}  // namespace qob
