#include "core/arena.h"

#include <cstdlib>
#include <new>

namespace qob {

Arena::~Arena() {
    while (head_) {
        Chunk* p = head_->prev;
        std::free(head_);
        head_ = p;
    }
}

void* Arena::alloc_slow(size_t n, size_t align) {
    // Chunks start small and double up to the full chunk size: zero-filled
    // memory that a small package never uses is not touched (some C runtimes
    // clear a calloc'd block page by page, each a fault on first touch).
    size_t step = head_ ? head_->size * 2 : kFirstChunk;
    if (step > chunk_) step = chunk_;
    size_t want = n + align + sizeof(Chunk) + 16;
    size_t size = want > step ? want : step;
    auto* c = static_cast<Chunk*>(std::calloc(1, size));
    if (!c) throw std::bad_alloc();
    c->prev = head_;
    c->size = size;
    head_ = c;
    cur_ = reinterpret_cast<char*>(c) + sizeof(Chunk) + 8;
    end_ = reinterpret_cast<char*>(c) + size;
    return alloc(n, align);
}

bool Arena::contains(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    for (const Chunk* c = head_; c; c = c->prev) {
        auto start = reinterpret_cast<uintptr_t>(c);
        if (a >= start && a - start < c->size) return true;
    }
    return false;
}

}  // namespace qob
