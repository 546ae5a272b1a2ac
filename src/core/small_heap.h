// SmallHeap: blocks of up to 256 bytes for what scripts make by the million
// (objects, their string records, short string buffers). Each block size (a
// multiple of 8) has its own 64 KiB chunks, carved from larger regions and
// aligned to their size, so a block's chunk and therefore its size is found
// from its address alone. Freed blocks go to a list per size and are reused;
// regions go back to the system only with release(). One lock serialises
// all threads (script threads and callbacks on foreign threads share the
// heap); it is held for a few instructions.
//
// A map with one bit per 64 KiB of the 32-bit address space records which
// chunks are the heap's, so that any address can be asked whether it lies
// in the heap (holds, in_block_area) without reading memory around it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qob {

class SmallHeap {
  public:
    static constexpr size_t kMaxBlock = 256;
    static constexpr size_t kGranule = 8;
    static constexpr size_t kChunk = 64 * 1024;

    constexpr SmallHeap() = default;
    SmallHeap(const SmallHeap&) = delete;
    SmallHeap& operator=(const SmallHeap&) = delete;

    // A block of at least n bytes, 1 <= n <= kMaxBlock, 8-aligned and not
    // initialised; throws std::bad_alloc when the system has no memory.
    void* alloc(size_t n) {
        size_t k = class_of(n);
        lock();
        Free* b = free_[k];
        if (b) {
            free_[k] = b->next;
            ++live_;
            unlock();
            return b;
        }
        char* p = cursor_[k];
        if (p && p + k * kGranule <= limit_[k]) {
            cursor_[k] = p + k * kGranule;
            ++live_;
            unlock();
            return p;
        }
        return alloc_slow(k);   // unlocks
    }

    // p must come from alloc of this heap.
    void free(void* p) {
        auto* b = static_cast<Free*>(p);
        size_t k = chunk_of(p)->size_class;
        lock();
        b->next = free_[k];
        free_[k] = b;
        --live_;
        unlock();
    }

    // The usable size of p's block.
    static size_t block_size(const void* p) { return chunk_of(p)->size_class * kGranule; }

    // Whether p lies in one of this heap's chunks (in a block handed out, a
    // freed block, or room not handed out yet). Any address may be asked.
    bool holds(const void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p);
        return (chunk_map_[a >> 21].load(std::memory_order_acquire) >> ((a >> 16) & 31)) & 1u;
    }
    // Whether p lies in the blocks' part of one of this heap's chunks (past
    // the chunk's header), where the heap's own block headers can be.
    bool in_block_area(const void* p) const {
        return holds(p) && (reinterpret_cast<uintptr_t>(p) & (kChunk - 1)) >= sizeof(ChunkHeader);
    }

    // Blocks handed out and not freed.
    size_t live_blocks() const { return live_; }

    // Gives every region back to the system; every block becomes invalid.
    void release();

  private:
    struct Free {
        Free* next;
    };
    struct ChunkHeader {
        uint32_t size_class;
        uint32_t reserved[3];
    };
    struct Region {
        Region* next;
    };
    static constexpr size_t kClasses = kMaxBlock / kGranule + 1;
    static constexpr size_t kChunksPerRegion = 16;
    static_assert(sizeof(void*) == 4, "the chunk map covers a 32-bit address space");
    static constexpr size_t kMapWords = (size_t{1} << 16) / 32;   // one bit per chunk

    static size_t class_of(size_t n) { return n <= kGranule ? 1 : (n + kGranule - 1) / kGranule; }
    static ChunkHeader* chunk_of(const void* p) {
        return reinterpret_cast<ChunkHeader*>(reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(kChunk - 1));
    }

    void lock() {
        while (busy_.exchange(true, std::memory_order_acquire)) wait();
    }
    void unlock() { busy_.store(false, std::memory_order_release); }
    void wait();
    void* alloc_slow(size_t k);

    std::atomic<bool> busy_{false};
    Free* free_[kClasses] = {};
    char* cursor_[kClasses] = {};
    char* limit_[kClasses] = {};
    // Chunks of the newest region not yet given to a size.
    char* next_chunk_ = nullptr;
    char* chunks_end_ = nullptr;
    Region* regions_ = nullptr;
    size_t live_ = 0;
    std::atomic<uint32_t> chunk_map_[kMapWords] = {};
};

}  // namespace qob
