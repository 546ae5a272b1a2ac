// The cores of the streams group: the storage rule through writes, reads at
// and past the end, refused positions and counts, a write from the stream's
// own block while it moves, and hexadecimal text both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/streams/hex_text.h"
#include "lib/streams/mem_stream.h"

using namespace qob;

namespace {

struct Stream {
    CMemStream s{};
    ~Stream() { std::free(s.memory); }
};

std::u16string hex(const std::vector<uint8_t>& b) {
    std::u16string out(2 * b.size(), u'\0');
    bytes_to_hex(b.data(), b.size(), out.data());
    return out;
}

std::vector<uint8_t> unhex(const std::u16string& t) {
    std::vector<uint8_t> out((t.size() + 1) / 2);
    hex_to_bytes(t.data(), t.size(), out.data());
    return out;
}

}  // namespace

TEST(MemStream, WritesGrowByTheStorageRule) {
    Stream st;
    std::vector<uint8_t> bytes(9000, 0x5A);
    EXPECT_EQ(stream_write(&st.s, bytes.data(), 10), 10);
    EXPECT_EQ(st.s.size, 10);
    EXPECT_EQ(st.s.pos, 10);
    EXPECT_EQ(st.s.capacity, 10);
    uint8_t* first = st.s.memory;
    EXPECT_EQ(stream_write(&st.s, bytes.data(), 100), 100);
    EXPECT_EQ(st.s.capacity, 110);
    EXPECT_EQ(st.s.size, 110);
    EXPECT_EQ(stream_write(&st.s, bytes.data(), 8090), 8090);
    EXPECT_EQ(st.s.capacity, 8200);
    EXPECT_EQ(st.s.size, 8200);
    (void)first;
    // Back inside: no growth, size stays where it is.
    st.s.pos = 2;
    EXPECT_EQ(stream_write(&st.s, "ab", 2), 2);
    EXPECT_EQ(st.s.size, 8200);
    EXPECT_EQ(st.s.pos, 4);
    EXPECT_EQ(std::memcmp(st.s.memory + 2, "ab", 2), 0);
    // The rule's own steps.
    stream_set_capacity(&st.s, 8200);   // equals capacity: kept
    EXPECT_EQ(st.s.capacity, 8200);
    stream_set_capacity(&st.s, 0);
    EXPECT_EQ(st.s.memory, nullptr);
    EXPECT_EQ(st.s.capacity, 0);
}

TEST(MemStream, RefusedWritesAndReads) {
    Stream st;
    char buf[8] = {};
    struct Case {
        int32_t pos, count, result;
    } writes[] = {{0, -1, 0}, {-1, 4, 0}, {0, 0, 0}, {INT32_MAX, 1, 0}, {INT32_MAX - 2, 8, 0}};
    for (const Case& c : writes) {
        st.s.pos = c.pos;
        EXPECT_EQ(stream_write(&st.s, buf, c.count), c.result) << c.pos << " " << c.count;
        EXPECT_EQ(st.s.size, 0);
        EXPECT_EQ(st.s.memory, nullptr);
    }
    st.s.pos = 0;
    ASSERT_EQ(stream_write(&st.s, "abcd", 4), 4);
    Case reads[] = {{4, 4, 0}, {9, 4, 0}, {-1, 4, 0}, {0, -2, 0}, {0, 4, 4}, {2, 8, 2}};
    for (const Case& c : reads) {
        st.s.pos = c.pos;
        EXPECT_EQ(stream_read(&st.s, buf, c.count), c.result) << c.pos << " " << c.count;
        if (c.result > 0) EXPECT_EQ(st.s.pos, c.pos + c.result);
    }
    // A gap left by a write beyond size extends the stream.
    st.s.pos = 6;
    EXPECT_EQ(stream_write(&st.s, "z", 1), 1);
    EXPECT_EQ(st.s.size, 7);
}

TEST(MemStream, WriteFromItsOwnBlockWhileItMoves) {
    Stream st;
    std::vector<uint8_t> bytes(8192);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(stream_write(&st.s, bytes.data(), 8192), 8192);
    // 8192 more from the stream's own bytes: the block grows (and may move) first.
    ASSERT_EQ(stream_write(&st.s, st.s.memory, 8192), 8192);
    EXPECT_EQ(st.s.size, 16384);
    EXPECT_EQ(std::memcmp(st.s.memory + 8192, bytes.data(), 8192), 0);
}

TEST(MemStream, NoBlockMeansNoStorage) {
    Stream st;
    st.s.capacity = 100;   // a script that freed the block and kept the number
    EXPECT_EQ(stream_write(&st.s, "abc", 3), 3);
    ASSERT_NE(st.s.memory, nullptr);
    EXPECT_EQ(st.s.capacity, 3);
}

TEST(HexText, BothWays) {
    EXPECT_EQ(hex({0x00, 0xAB, 0x7F}), u"00AB7F");
    EXPECT_EQ(hex({}), u"");
    std::vector<uint8_t> all(256 + 37);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 13);
    std::u16string t = hex(all);
    for (size_t i = 0; i < all.size(); ++i) {
        static const char16_t d[] = u"0123456789ABCDEF";
        ASSERT_EQ(t[2 * i], d[all[i] >> 4]) << i;
        ASSERT_EQ(t[2 * i + 1], d[all[i] & 15]) << i;
    }
    EXPECT_EQ(unhex(t), all);

    struct Case {
        std::u16string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {u"aB01f", {0xAB, 0x01, 0x0F}},
        {u"", {}},
        {u" F", {0x0F}},
        {u"-1", {0xFF}},
        {u"-F", {0xF1}},
        {u"+A", {0x0A}},
        {u"0x", {0x00}},
        {u"x1", {0x00}},
        {u"1x", {0x01}},
        {u"\t7", {0x07}},
        {u"- ", {0x00}},
        {std::u16string(u"\u01410"), {0xA0}},   // only the low 8 bits of a unit count: 0x141 is 'A'
        {std::u16string(u"\0" "5", 2), {0x00}},   // a NUL ends what the rules read
        {std::u16string(u"5\0", 2), {0x05}},
        {u"GG12", {0x00, 0x12}},
    };
    for (const Case& c : cases) EXPECT_EQ(unhex(c.text), c.bytes) << testing::PrintToString(c.text);
}

// The sixteen-at-a-time path gives what the pair rules give, whatever the
// text holds around and inside its blocks.
TEST(HexText, LongTextsAsPairByPair) {
    const char16_t alphabet[] = {u'0', u'9', u'a', u'F', u'f', u'G', u' ', u'-', u'+', u'x', u'\t', 0x0141, 0x0130, 0x00E9, 0};
    uint32_t seed = 17;
    for (int k = 0; k < 2000; ++k) {
        std::u16string t(static_cast<size_t>(k % 70), u'0');
        for (char16_t& c : t) {
            seed = seed * 1103515245u + 12345u;
            // Mostly digits, so that whole blocks take the fast path.
            c = (seed >> 16) % 4 ? u"0123456789abcdefABCDEF"[(seed >> 8) % 22] : alphabet[(seed >> 20) % 15];
        }
        std::vector<uint8_t> want;
        for (size_t i = 0; i < t.size(); i += 2) want.push_back(unhex(t.substr(i, 2))[0]);
        ASSERT_EQ(unhex(t), want) << testing::PrintToString(t);
    }
}
