// zlib passes of the "qb" format with the two-pass sizing.
#include "lib/compression/qb_stream.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace qob {

namespace {

constexpr int32_t kFirstBlock = 8192;
// Beyond this much output the sizing falls back to counting and a second pass
// (the address space of the 32-bit process is small).
constexpr size_t kMaxSpill = size_t{256} << 20;

// Resizing to n (see qb_stream.h); false when no block can be had, with the
// buffer as it was.
bool resize(ZlibBuffer* b, int32_t n) {
    if (b->nSize < n || !b->pBuf) {
        auto* p = static_cast<uint8_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
        if (!p) return false;
        std::free(b->pBuf);
        b->pBuf = p;
        b->nSize = n;
    }
    b->nLen = n;
    return true;
}

bool grow_spill(std::vector<uint8_t>& spill, const ZlibBuffer* out, uint64_t total);

// The output a pass may use: nLen bytes, never more than the block holds.
bool prepare(ZlibBuffer* b) {
    if (b->nLen <= 0) return resize(b, kFirstBlock);
    if (!b->pBuf || b->nLen > b->nSize) return resize(b, b->nLen);
    return true;
}

// One pass. `total` receives the number of bytes the stream produced. When
// the block is full before the end, the output goes on into `spill` (the
// block's bytes first), so that the stream need not be run a second time;
// should `spill` be unable to grow, the pass goes on over the block's start
// instead (overran), and the caller runs it again into a block of the size.
template <bool Deflate>
int pass(ZlibBuffer* out, uint8_t* in, size_t n, uint64_t& total, bool& overran, std::vector<uint8_t>* spill) {
    z_stream z{};
    int rc = Deflate ? deflateInit(&z, Z_DEFAULT_COMPRESSION) : inflateInit(&z);
    if (rc != Z_OK) return rc;
    overran = false;
    total = 0;
    const size_t kMaxIn = 1u << 30;   // avail_in is 32 bits: feed in pieces
    size_t left = n;
    z.next_in = in;
    auto avail = static_cast<uInt>(out->nLen);
    z.next_out = out->pBuf;
    z.avail_out = avail;
    for (;;) {
        if (z.avail_in == 0 && left > 0) {
            size_t piece = left < kMaxIn ? left : kMaxIn;
            z.avail_in = static_cast<uInt>(piece);
            left -= piece;
        }
        int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        uInt before = z.avail_out;
        rc = Deflate ? deflate(&z, flush) : inflate(&z, flush);
        total += before - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (total > INT32_MAX) {
            rc = Z_MEM_ERROR;
            break;
        }
        if (!Deflate && rc == Z_NEED_DICT) {
            rc = Z_DATA_ERROR;
            break;
        }
        if (rc == Z_BUF_ERROR && z.avail_out != 0) {
            // No progress with room left: the input ended before the stream.
            rc = Z_DATA_ERROR;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (z.avail_out == 0) {
            if (spill && grow_spill(*spill, out, total)) {
                z.next_out = spill->data() + total;
                z.avail_out = static_cast<uInt>(spill->size() - total);
                continue;
            }
            if (spill && !overran && !spill->empty()) {
                // The spill could not grow after all: from here on the pass
                // only counts (the caller runs it again).
                spill->clear();
                spill = nullptr;
            }
            overran = true;   // full: go on over the block's start
            z.next_out = out->pBuf;
            z.avail_out = avail;
        }
    }
    int end = Deflate ? deflateEnd(&z) : inflateEnd(&z);
    if (rc == Z_STREAM_END) {
        if (total > INT32_MAX) return Z_MEM_ERROR;
        rc = end == Z_OK ? Z_OK : end;
    }
    return rc;
}

// Room for more output in the spill; false when it cannot grow. The first
// call takes over the block's bytes.
bool grow_spill(std::vector<uint8_t>& spill, const ZlibBuffer* out, uint64_t total) {
    try {
        if (spill.empty()) spill.assign(out->pBuf, out->pBuf + total);
        size_t grown = spill.size() * 2;
        if (grown < 65536) grown = 65536;
        if (grown > kMaxSpill) grown = kMaxSpill;
        if (grown <= total) return false;
        spill.resize(grown);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

template <bool Deflate>
int run(ZlibBuffer* out, uint8_t* in, size_t n) {
    if (!prepare(out)) return Z_MEM_ERROR;
    for (int attempt = 0;; ++attempt) {
        uint64_t total = 0;
        bool overran = false;
        std::vector<uint8_t> spill;
        int rc = pass<Deflate>(out, in, n, total, overran, attempt == 0 ? &spill : nullptr);
        if (rc != Z_OK) return rc;   // nLen as it was at the start of the pass
        if (!spill.empty() && !overran) {
            // The whole output is in the spill: the block of the right size
            // gets it, as a second pass would have written it.
            if (!resize(out, static_cast<int32_t>(total))) return Z_MEM_ERROR;
            std::memcpy(out->pBuf, spill.data(), static_cast<size_t>(total));
            if (Deflate) {
                out->pBuf[0] = 'q';
                out->pBuf[1] = 'b';
            }
            return Z_OK;
        }
        out->nLen = static_cast<int32_t>(total);
        if (Deflate && total >= 2) {
            out->pBuf[0] = 'q';
            out->pBuf[1] = 'b';
        }
        if (!overran) return Z_OK;
        if (attempt == 1) return Z_BUF_ERROR;
        if (!resize(out, static_cast<int32_t>(total))) return Z_MEM_ERROR;
    }
}

}  // namespace

int qb_compress(ZlibBuffer* out, const uint8_t* in, size_t n) {
    return run<true>(out, const_cast<uint8_t*>(in), n);
}

int qb_uncompress(ZlibBuffer* out, uint8_t* in, size_t n) {
    if (n < 2) return Z_DATA_ERROR;
    in[0] = 0x78;
    in[1] = 0x9C;
    return run<false>(out, in, n);
}

}  // namespace qob
