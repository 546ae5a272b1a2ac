#include "lib/streams/mem_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace qob {

namespace {

int32_t effective_capacity(const CMemStream* s) { return s->memory ? s->capacity : 0; }

}  // namespace

uint8_t* stream_block_for(const CMemStream* s, int32_t n) {
    size_t want = n > 0 ? static_cast<size_t>(n) : 0;
    if (n > 0 && n != s->size)
        want = (static_cast<size_t>(n) + (kStreamBlock - 1)) / kStreamBlock * kStreamBlock;   // 2^31 at most
    int32_t cap = effective_capacity(s);
    if (want == static_cast<size_t>(cap) && cap >= 0) return s->memory;
    if (want == 0) {
        std::free(s->memory);
        return nullptr;
    }
    if (cap == 0) {
        auto* block = static_cast<uint8_t*>(std::malloc(want));
        if (!block) throw std::bad_alloc();
        return block;
    }
    // Reallocated "to that many bytes": a block that already holds them (it
    // grew ahead) is kept unless it is more than twice that; one that must
    // grow grows by half its size at least. A stream written in small pieces
    // would otherwise be reallocated at every 8192 bytes, and the C heap of
    // Windows copies a large block whenever it grows.
    size_t have = platform::heap_block_size(s->memory);
    if (want <= have && want >= have / 2) return s->memory;
    size_t to = want;
    if (want > have) {
        size_t ahead = (have + have / 2 + (kStreamBlock - 1)) / kStreamBlock * kStreamBlock;
        if (ahead > to && ahead <= 0x80000000u) to = ahead;
    }
    auto* block = static_cast<uint8_t*>(std::realloc(s->memory, to));
    if (!block && to > want) block = static_cast<uint8_t*>(std::realloc(s->memory, to = want));
    if (!block) throw std::bad_alloc();   // the old block is still the stream's
    return block;
}

void stream_set_capacity(CMemStream* s, int32_t n) {
    uint8_t* block = stream_block_for(s, n);
    s->memory = block;
    s->capacity = block ? n : 0;
}

uint8_t* stream_place(CMemStream* s, int32_t count) {
    if (s->pos < 0 || count < 0) return nullptr;
    int64_t end = static_cast<int64_t>(s->pos) + count;
    if (end <= 0 || end > INT32_MAX) return nullptr;
    if (end > s->size) {
        if (end > effective_capacity(s)) stream_set_capacity(s, static_cast<int32_t>(end));
        s->size = static_cast<int32_t>(end);
    }
    uint8_t* at = s->memory + s->pos;
    s->pos = static_cast<int32_t>(end);
    return at;
}

int32_t stream_write(CMemStream* s, const void* source, int32_t count) {
    // A source inside the block moves with it when the block grows.
    const auto* src = static_cast<const uint8_t*>(source);
    uint8_t* old = s->memory;
    bool inside = old && src >= old && src < old + (s->capacity > 0 ? s->capacity : 0);
    size_t offset = inside ? static_cast<size_t>(src - old) : 0;
    uint8_t* at = stream_place(s, count);
    if (!at) return 0;
    if (inside) src = s->memory + offset;
    if (count > 0) std::memmove(at, src, static_cast<size_t>(count));
    return count;
}

int32_t stream_read(CMemStream* s, void* destination, int32_t count) {
    if (s->pos < 0 || count < 0 || !s->memory) return 0;
    int32_t available = s->size - s->pos;
    if (available <= 0) return 0;
    int32_t n = count < available ? count : available;
    std::memmove(destination, s->memory + s->pos, static_cast<size_t>(n));
    s->pos += n;
    return n;
}

}  // namespace qob
