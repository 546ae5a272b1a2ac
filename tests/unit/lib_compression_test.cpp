// The "qb" format and its buffers: the empty stream's 8 bytes, the sizing
// passes, round trips, damaged and short input, and plain zlib reading what
// compress wrote once the header is restored.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/compression/qb_stream.h"
#include "loader/container.h"

using namespace qob;

namespace {

struct Buffer {
    ZlibBuffer b{};
    ~Buffer() { std::free(b.pBuf); }
    std::vector<uint8_t> bytes() const { return {b.pBuf, b.pBuf + b.nLen}; }
};

std::vector<uint8_t> noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& c : v) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint8_t>(x >> 23);
    }
    return v;
}

}  // namespace

TEST(QbStream, EmptyInputGivesEightBytes) {
    Buffer out;
    EXPECT_EQ(qb_compress(&out.b, nullptr, 0), Z_OK);
    EXPECT_EQ(out.bytes(), (std::vector<uint8_t>{0x71, 0x62, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(out.b.nSize, 8192);
}

TEST(QbStream, SizingPasses) {
    // Fits the first 8192 bytes.
    std::vector<uint8_t> zeros(100000, 0);
    Buffer z;
    EXPECT_EQ(qb_compress(&z.b, zeros.data(), zeros.size()), Z_OK);
    EXPECT_EQ(z.b.nSize, 8192);
    EXPECT_GT(z.b.nLen, 8);
    EXPECT_LT(z.b.nLen, 8192);
    // Does not fit: a second pass into a block of the right size.
    std::vector<uint8_t> data = noise(20000);
    Buffer c;
    EXPECT_EQ(qb_compress(&c.b, data.data(), data.size()), Z_OK);
    EXPECT_GT(c.b.nLen, 8192);
    EXPECT_EQ(c.b.nSize, c.b.nLen);
    // And back, also through a buffer that offers too little at first.
    std::vector<uint8_t> packed = c.bytes();
    Buffer u;
    u.b.pBuf = static_cast<uint8_t*>(std::malloc(16));
    u.b.nSize = 16;
    u.b.nLen = 16;
    EXPECT_EQ(qb_uncompress(&u.b, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(u.bytes(), data);
    EXPECT_EQ(u.b.nSize, 20000);
    EXPECT_EQ(packed[0], 0x78);   // the source's header restored in place
    EXPECT_EQ(packed[1], 0x9C);
    // Plain zlib reads it once the header is there.
    std::vector<uint8_t> plain(data.size());
    uLongf n = plain.size();
    EXPECT_EQ(uncompress(plain.data(), &n, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(plain, data);
    // A block that claims more than it holds is replaced rather than overrun.
    Buffer lying;
    lying.b.pBuf = static_cast<uint8_t*>(std::malloc(4));
    lying.b.nSize = 4;
    lying.b.nLen = 100000;
    EXPECT_EQ(qb_uncompress(&lying.b, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(lying.b.nLen, 20000);
    EXPECT_EQ(lying.b.nSize, 100000);
}

TEST(QbStream, DamagedAndShortInput) {
    std::vector<uint8_t> data = noise(3000);
    Buffer c;
    ASSERT_EQ(qb_compress(&c.b, data.data(), data.size()), Z_OK);
    std::vector<uint8_t> good = c.bytes();
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        int rc;
    } cases[] = {
        {"any first two bytes", [&] { auto v = good; v[0] = 'Z'; v[1] = 'Z'; return v; }(), Z_OK},
        {"last byte changed", [&] { auto v = good; v.back() ^= 1; return v; }(), Z_DATA_ERROR},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 5), Z_DATA_ERROR},
        {"deflate data damaged", [&] { auto v = good; v[10] ^= 0xFF; v[11] ^= 0xFF; return v; }(), Z_DATA_ERROR},
        {"header only", {0x71, 0x62}, Z_DATA_ERROR},
        {"one byte", {0x71}, Z_DATA_ERROR},
        {"no bytes", {}, Z_DATA_ERROR},
        // A stream asking for a preset dictionary (FDICT set, dictionary id).
        {"preset dictionary", {0x71, 0x62, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}, Z_DATA_ERROR},
    };
    for (const Case& k : cases) {
        // The input sits at the end of its block, so a write past it shows.
        std::vector<uint8_t> in = k.in;
        auto* block = static_cast<uint8_t*>(std::malloc(in.size() ? in.size() : 1));
        if (!in.empty()) std::memcpy(block, in.data(), in.size());
        Buffer u;
        u.b.pBuf = static_cast<uint8_t*>(std::malloc(100));
        u.b.nSize = 100;
        u.b.nLen = 100;
        EXPECT_EQ(qb_uncompress(&u.b, block, in.size()), k.rc) << k.what;
        if (k.rc == Z_OK) EXPECT_EQ(u.bytes(), data) << k.what;
        else EXPECT_EQ(u.b.nLen, 100) << k.what;   // as it was at the start of the pass
        if (in.size() < 2) EXPECT_TRUE(in.empty() || block[0] == in[0]) << k.what;
        std::free(block);
    }
}

TEST(QbStream, OutputBeyondTwoGibibytesFails) {
    // A hand-made deflate stream of one fixed-code block: a literal 0, then
    // matches of 258 bytes at distance 1 until more than 2^31 - 1 bytes. It
    // inflates past the int range; the count stops there instead of wrapping.
    std::vector<uint8_t> s = {0x78, 0x9C};
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t v, int n) {   // n bits, least significant first
        acc |= v << bits;
        bits += n;
        while (bits >= 8) {
            s.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    auto code = [&](uint32_t c, int n) {   // a Huffman code, most significant bit first
        uint32_t r = 0;
        for (int i = 0; i < n; ++i) r |= ((c >> i) & 1) << (n - 1 - i);
        put(r, n);
    };
    put(1, 1);          // last block
    put(1, 2);          // fixed codes
    code(0x30, 8);      // literal 0
    const uint64_t matches = (uint64_t{1} << 31) / 258 + 1;
    for (uint64_t i = 0; i < matches; ++i) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    code(0, 7);         // end of block
    put(0, 7);
    Buffer u;
    u.b.nLen = u.b.nSize = 1 << 20;
    u.b.pBuf = static_cast<uint8_t*>(std::malloc(u.b.nSize));
    EXPECT_EQ(qb_uncompress(&u.b, s.data(), s.size()), Z_MEM_ERROR);
    EXPECT_EQ(u.b.nLen, 1 << 20);
}

TEST(QbStream, TheLoaderInflatesWhatCompressWrites) {
    const char text[] = "[METADATA]\r\nunit Tiny\r\n[/METADATA]\r\n[SOURCE]\r\n[/SOURCE]\r\n";
    Buffer c;
    ASSERT_EQ(qb_compress(&c.b, reinterpret_cast<const uint8_t*>(text), sizeof text), Z_OK);
    std::vector<uint8_t> packed = c.bytes();
    EXPECT_EQ(packed[0], 'q');
    EXPECT_EQ(packed[1], 'b');
    std::vector<char> out;
    ASSERT_EQ(inflate_package(packed, out), InflateResult::ok);
    EXPECT_EQ(std::vector<char>(text, text + sizeof text), out);
}

// Texts across the loader's inflating chunks and its first guess of the
// text's size (six times the packed size): a very compressible one must grow
// past the guess, a varied one spans many chunks; each comes back exactly,
// and the same stream cut short is damaged, not a shorter text.
TEST(QbStream, TheLoaderInflatesTextsOfEveryRatioAndRefusesThemCut) {
    std::string repeated(300000, 'x');
    std::string varied;
    uint32_t seed = 12345;
    while (varied.size() < 90000) {
        seed = seed * 1103515245u + 12345u;
        varied += "line " + std::to_string(seed >> 8) + "\r\n";
    }
    for (const std::string& text : {std::string("a"), std::string(16384, 'y'), repeated, varied}) {
        Buffer c;
        ASSERT_EQ(qb_compress(&c.b, reinterpret_cast<const uint8_t*>(text.data()), text.size()), Z_OK);
        std::vector<uint8_t> packed = c.bytes();
        std::vector<char> out;
        ASSERT_EQ(inflate_package(packed, out), InflateResult::ok) << text.size();
        EXPECT_EQ(std::string(out.begin(), out.end()), text);
        std::vector<uint8_t> cut = c.bytes();
        cut.resize(cut.size() - 5);
        EXPECT_EQ(inflate_package(cut, out), InflateResult::damaged) << text.size();
        EXPECT_TRUE(out.empty());
    }
}
