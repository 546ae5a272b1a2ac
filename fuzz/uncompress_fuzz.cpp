// Decompression of arbitrary bytes in the "qb" format, into an output buffer
// whose first offer is taken from the first input byte (0: the default
// block). Besides what the sanitizers catch: what decompresses compresses
// and decompresses again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/compression/qb_stream.h"

using namespace qob;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ZlibBuffer out{};
    out.nLen = data[0] * 16;
    std::vector<uint8_t> in(data + 1, data + size);
    int rc = qb_uncompress(&out, in.data(), in.size());
    if (rc == 0) {
        ZlibBuffer packed{}, back{};
        if (qb_compress(&packed, out.pBuf, static_cast<size_t>(out.nLen)) != 0) std::abort();
        if (qb_uncompress(&back, packed.pBuf, static_cast<size_t>(packed.nLen)) != 0) std::abort();
        if (back.nLen != out.nLen || std::memcmp(back.pBuf, out.pBuf, static_cast<size_t>(out.nLen)) != 0)
            std::abort();
        std::free(packed.pBuf);
        std::free(back.pBuf);
    }
    std::free(out.pBuf);
    return 0;
}
