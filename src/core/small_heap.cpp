#include "core/small_heap.h"

#include <cstdlib>
#include <new>
#include <thread>

namespace qob {

void SmallHeap::wait() {
    // Another thread holds the lock for a few instructions; spin briefly,
    // then let it run (it may have been preempted while holding it).
    for (int i = 0; i < 64; ++i) {
        if (!busy_.load(std::memory_order_relaxed)) return;
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }
    std::this_thread::yield();
}

void* SmallHeap::alloc_slow(size_t k) {
    if (next_chunk_ == chunks_end_) {
        // A region holds kChunksPerRegion chunks plus the slack to align the
        // first one; its own link sits in that slack or just before the chunks.
        size_t bytes = (kChunksPerRegion + 1) * kChunk;
        char* raw = static_cast<char*>(std::malloc(bytes));
        if (!raw) {
            unlock();
            throw std::bad_alloc();
        }
        uintptr_t first = (reinterpret_cast<uintptr_t>(raw) + sizeof(Region) + kChunk - 1) & ~(uintptr_t)(kChunk - 1);
        auto* r = reinterpret_cast<Region*>(raw);
        r->next = regions_;
        regions_ = r;
        next_chunk_ = reinterpret_cast<char*>(first);
        chunks_end_ = next_chunk_ + kChunksPerRegion * kChunk;
        if (chunks_end_ > raw + bytes) chunks_end_ -= kChunk;
    }
    char* chunk = next_chunk_;
    next_chunk_ += kChunk;
    auto* h = reinterpret_cast<ChunkHeader*>(chunk);
    h->size_class = static_cast<uint32_t>(k);
    // Marked once its header is written: holds() may be asked at any time.
    auto idx = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(chunk) >> 16);
    chunk_map_[idx >> 5].fetch_or(1u << (idx & 31), std::memory_order_release);
    char* p = chunk + sizeof(ChunkHeader);
    size_t size = k * kGranule;
    cursor_[k] = p + size;
    limit_[k] = chunk + kChunk;
    ++live_;
    unlock();
    return p;
}

void SmallHeap::release() {
    lock();
    for (auto& w : chunk_map_) w.store(0, std::memory_order_relaxed);
    for (Region* r = regions_; r;) {
        Region* next = r->next;
        std::free(r);
        r = next;
    }
    regions_ = nullptr;
    next_chunk_ = chunks_end_ = nullptr;
    for (size_t k = 0; k < kClasses; ++k) free_[k] = nullptr, cursor_[k] = limit_[k] = nullptr;
    live_ = 0;
    unlock();
}

}  // namespace qob
