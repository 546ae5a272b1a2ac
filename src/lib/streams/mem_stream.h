// Memory streams: the package's struct CMemStream, which scripts allocate
// themselves (zeroed) and pass by pointer; the runtime only manages the
// storage block. The std functions stream_* and the compression group work
// through these operations.
//
//   offset  field     meaning
//   0       memory    storage block on the C heap, or null
//   4       size      valid bytes, counted from memory
//   8       pos       where the next read or write happens
//   12      capacity  the storage size last asked for (the block may be larger)
//
// Storage rule, giving the stream capacity n (stream_set_capacity):
//   1. n > 0 and n != size: n rounded up to a multiple of 8192; otherwise n
//   2. that value equals capacity: the block stays
//   3. it is 0: the block is freed, memory null
//   4. capacity is 0: a new block of that many bytes (nothing copied)
//   5. otherwise the block is reallocated to that many bytes, contents kept
//   6. memory := the block, capacity := n as asked (before rounding)
// A block that cannot be had (4, 5) throws std::bad_alloc (the script error
// "Out of memory.") with the stream as it was. Step 5 keeps a block that
// already holds the bytes (up to twice as many) and grows one by half its
// size at least, so that writing in small pieces costs amortised constant
// time also where the C heap copies blocks that grow (mem_stream.cpp).
//
// A stream whose memory is null has no storage whatever capacity says (a
// script that freed the block by hand): it is treated as capacity 0.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

struct CMemStream {
    uint8_t* memory;
    int32_t size;
    int32_t pos;
    int32_t capacity;
};
static_assert(sizeof(CMemStream) == 16 && offsetof(CMemStream, size) == 4 && offsetof(CMemStream, pos) == 8 &&
              offsetof(CMemStream, capacity) == 12);

constexpr int32_t kStreamBlock = 8192;

// Steps 1 to 5 of the storage rule: the block for capacity n, made from the
// stream's block (which is no longer valid when the result moved). The
// stream itself is not changed.
uint8_t* stream_block_for(const CMemStream* s, int32_t n);
// The whole rule.
void stream_set_capacity(CMemStream* s, int32_t n);

// Writes count bytes at pos (growing size, and the storage by the rule when
// the end passes capacity); pos moves to the end. Negative pos or count, an
// end that is not positive and an end beyond the int range write nothing.
// Returns the bytes written. The source may lie in the stream's own block.
int32_t stream_write(CMemStream* s, const void* source, int32_t count);
// What stream_write does but the copy: the place of count bytes at pos
// (growing the stream as needed, pos moved past them), for the caller to
// fill; null when the write would be refused.
uint8_t* stream_place(CMemStream* s, int32_t count);
// Reads up to count bytes from pos; 0 at or past the end and for negative
// pos or count. Returns the bytes read.
int32_t stream_read(CMemStream* s, void* destination, int32_t count);

}  // namespace qob
