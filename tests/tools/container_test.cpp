// The compressed container: "qb" in place of the zlib header, the trailer
// verified, and every kind of damage reported instead of half-inflated.
#include <gtest/gtest.h>

#include <string>

#include "container.h"

namespace qob::tools {
namespace {

const std::string kText = std::string("[METADATA]\r\nunit A\r\n[/METADATA]\r\n", 34) + '\0';

TEST(Container, WritesQbAndInflatesWhateverTheFirstTwoBytesAre) {
    std::string packed = compress_package(kText);
    // An assertion that ends the test, because the loop writes to bytes 0 and 1. Two header bytes
    // and a four-byte checksum already make 6, so 7 is the least that holds any data.
    ASSERT_GE(packed.size(), 7u);
    EXPECT_EQ(packed.substr(0, 2), "qb");
    // The heads are read by index, so the pair of NUL bytes works although it would be an empty C
    // string.
    for (const char* head : {"qb", "\x78\x9C", "\0\0", "zz"}) {
        std::string bytes = packed;
        bytes[0] = head[0];
        bytes[1] = head[1];
        std::string text, err;
        ASSERT_TRUE(inflate_package(bytes, text, err)) << err;
        EXPECT_EQ(text, kText);
    }
}

TEST(Container, DamageIsReportedWithItsReason) {
    std::string packed = compress_package(kText);
    std::string bad_adler = packed;
    // The last byte belongs to the checksum, so the data still inflates and only the comparison
    // fails.
    bad_adler.back() ^= 0x01;
    struct Case {
        const char* what;
        // Cutting two bytes leaves the data whole but half the checksum missing, which still
        // counts as truncated. In the last row the first data byte 0xFF has block type bits 11,
        // which deflate reserves.
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty"},
        {"shorter than header and trailer", packed.substr(0, 6), "too short"},
        {"cut in the middle", packed.substr(0, packed.size() / 2), "truncated"},
        {"cut before the trailer ends", packed.substr(0, packed.size() - 2), "truncated"},
        {"wrong Adler-32", bad_adler, "Adler-32"},
        {"bytes after the stream", packed + "xyz", "follow the end"},
        {"not deflate at all", "qb\xff\xff\xff\xff\xff\xff\xff\xff", "damaged"},
    };
    for (const auto& c : cases) {
        // Starts non-empty, so the last check proves that a failure clears the text.
        std::string text = "left over", err;
        EXPECT_FALSE(inflate_package(c.bytes, text, err)) << c.what;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
        EXPECT_TRUE(text.empty()) << c.what;
    }
}

TEST(Container, RefusesTextLargerThanTheLimit) {
    std::string big(3 << 20, 'A');
    std::string packed = compress_package(big, 1);
    std::string text, err;
    // The limit applies to the inflated size: 3 MiB of one letter packs far below 1 MiB. The same
    // bytes pass with 4 MiB, so only the limit caused the refusal.
    EXPECT_FALSE(inflate_package(packed, text, err, size_t(1) << 20));
    EXPECT_NE(err.find("larger than 1 MiB"), std::string::npos) << err;
    EXPECT_TRUE(inflate_package(packed, text, err, size_t(4) << 20)) << err;
    EXPECT_EQ(text.size(), big.size());
}

}  // namespace
}  // namespace qob::tools
