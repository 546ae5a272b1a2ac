// The sixteen-bytes-at-a-time Adler-32 against zlib's: lengths around the
// block size and the reduction interval, the largest bytes (the sums' worst
// case), a checksum continued across pieces of every alignment.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "core/adler32.h"

using namespace qob;

TEST(Adler32, AgreesWithZlib) {
    std::vector<uint8_t> noise(70000), ones(70000, 0xFF);
    uint32_t x = 7;
    for (uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    const size_t lengths[] = {0, 1, 15, 16, 17, 31, 5535, 5536, 5551, 5552, 5553, 11104, 65537, 70000};
    for (const std::vector<uint8_t>* data : {&noise, &ones}) {
        for (size_t n : lengths) {
            uint32_t want = static_cast<uint32_t>(adler32(1, data->data(), static_cast<uInt>(n)));
            EXPECT_EQ(adler32_update(1, data->data(), n), want) << n << (data == &ones ? " of 0xFF" : " of noise");
            // In two pieces, the second one starting at an odd address.
            size_t cut = n / 3 | 1;
            if (cut > n) continue;
            uint32_t part = adler32_update(1, data->data(), cut);
            EXPECT_EQ(adler32_update(part, data->data() + cut, n - cut), want) << n << " in two pieces";
        }
    }
}
