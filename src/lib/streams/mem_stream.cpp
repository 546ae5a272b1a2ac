#include "lib/streams/mem_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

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
    uint8_t* block = cap == 0 ? static_cast<uint8_t*>(std::malloc(want))
                              : static_cast<uint8_t*>(std::realloc(s->memory, want));
    if (!block) throw std::bad_alloc();   // the old block, if any, is still the stream's
    return block;
}

void stream_set_capacity(CMemStream* s, int32_t n) {
    uint8_t* block = stream_block_for(s, n);
    s->memory = block;
    s->capacity = block ? n : 0;
}

int32_t stream_write(CMemStream* s, const void* source, int32_t count) {
    if (s->pos < 0 || count < 0) return 0;
    int64_t end = static_cast<int64_t>(s->pos) + count;
    if (end <= 0 || end > INT32_MAX) return 0;
    const auto* src = static_cast<const uint8_t*>(source);
    if (end > s->size) {
        if (end > effective_capacity(s)) {
            // A source inside the block moves with it.
            uint8_t* old = s->memory;
            bool inside = old && src >= old && src < old + (s->capacity > 0 ? s->capacity : 0);
            size_t offset = inside ? static_cast<size_t>(src - old) : 0;
            stream_set_capacity(s, static_cast<int32_t>(end));
            if (inside) src = s->memory + offset;
        }
        s->size = static_cast<int32_t>(end);
    }
    if (count > 0) std::memmove(s->memory + s->pos, src, static_cast<size_t>(count));
    s->pos = static_cast<int32_t>(end);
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
