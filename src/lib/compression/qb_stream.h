// The runtime's compressed-data format and the buffers it is delivered in.
//
// A "qb" stream is a zlib stream (default level, 32 KiB window, default
// memory level and strategy) whose two header bytes are replaced by "qb"
// (0x71 0x62); reading restores 0x78 0x9C and inflates, so the Adler-32
// trailer is checked. Compressing nothing gives 71 62 03 00 00 00 00 01.
//
// ZlibBuffer, the package's zlibbuffer (scripts create it zeroed and free the
// block themselves, with free):
//   0  pBuf   block on the C heap, or null
//   4  nLen   in: bytes the block offers (0: none yet); out: bytes produced
//   8  nSize  size of the block
// Resizing to n: when nSize < n the block is freed and a new one of n bytes
// allocated (contents lost), nSize = n; nLen = n in every case.
//
// Sizing, for both directions: an nLen of 0 (or one beyond nSize, or a null
// block) first resizes to 8192 (to nLen). A pass runs the whole stream into
// the nLen bytes; nLen becomes the total produced. Output that does not fit
// is kept aside (up to 256 MiB) and, at the end, the buffer is resized to the
// total and given it: the result a second pass into a block of that size
// would give, without running the stream twice. Beyond what can be kept
// aside, the pass writes over the block's start again whenever it is full,
// and the buffer is resized to the total and the pass run once more; a pass
// that still overran returns -5. Results are zlib's codes: 0, -2 (bad arguments), -3 (damaged
// or truncated data, a preset dictionary, a wrong Adler-32), -4 (no memory,
// or output beyond 2 GiB - 1), -5 (a last pass that still overran).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

struct ZlibBuffer {
    uint8_t* pBuf;
    int32_t nLen;
    int32_t nSize;
};
static_assert(sizeof(void*) != 4 || sizeof(ZlibBuffer) == 12);

// The first two words of a source record: a CMemStream (memory, size) or a
// ZlibBuffer (pBuf, nLen).
struct ZlibSource {
    uint8_t* data;
    int32_t size;
};

// Compresses the n bytes at in into out (sizing above).
int qb_compress(ZlibBuffer* out, const uint8_t* in, size_t n);
// Decompresses the n bytes at in into out; the first two bytes of the input
// are overwritten with 0x78 0x9C. Fewer than 2 bytes are damaged data (-3)
// and are neither read nor written.
int qb_uncompress(ZlibBuffer* out, uint8_t* in, size_t n);

}  // namespace qob
