// Numbers in text: the C locale's conversions over UTF-16 (on the host each
// case is also checked against the C library's strtol, strtoll and strtod),
// and the shortest text of a double.
#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/number_text.h"

namespace qob {
namespace {

// Runs tables of UTF-16 inputs through the integer, hexadecimal and floating-point parsers,
// comparing both the value and the number of units consumed. Off Windows the same tables are also
// run through the C library, so each row is the expected result in one test and the claim under
// test in another. Text that is not ASCII is narrowed to the unit 0x7f, which tells the C library
// test to skip that row. Random decimals, and random bit patterns printed and parsed again, cover
// inputs that the tables do not list.
std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '\x7f';
    return out;
}

// One count per base serves both widths, because clamping to the 32-bit or 64-bit limit does not
// change how many units are consumed.
struct IntCase {
    const char16_t* text;
    int64_t dec32, dec64, hex32, hex64;
    size_t used10, used16;
};

constexpr int64_t kMin32 = INT32_MIN, kMax32 = INT32_MAX, kMin64 = INT64_MIN, kMax64 = INT64_MAX;

// Out-of-range numbers clamp to the nearest limit but still consume all their digits: 2147483648
// gives kMax32 with 10 units used. A base prefix counts only when a digit follows, so "0x" in base
// 16 yields 0 and uses just the "0". The same text may stop at different places: "12abc" uses 2
// units in base 10 and 5 in base 16.
const IntCase kIntCases[] = {
    {u"", 0, 0, 0, 0, 0, 0},
    {u"42", 42, 42, 0x42, 0x42, 2, 2},
    {u"  -17xyz", -17, -17, -0x17, -0x17, 5, 5},
    {u"+5", 5, 5, 5, 5, 2, 2},
    {u"- 5", 0, 0, 0, 0, 0, 0},
    {u"\t\n\v\f\r 9", 9, 9, 9, 9, 7, 7},
    {u"12abc", 12, 12, 0x12abc, 0x12abc, 2, 5},
    {u"007", 7, 7, 7, 7, 3, 3},
    {u"1e5", 1, 1, 0x1e5, 0x1e5, 1, 3},
    {u"2147483647", kMax32, 2147483647, kMax32, 0x2147483647LL, 10, 10},
    {u"2147483648", kMax32, 2147483648LL, kMax32, 0x2147483648LL, 10, 10},
    {u"-2147483648", kMin32, -2147483648LL, kMin32, -0x2147483648LL, 11, 11},
    {u"-2147483649", kMin32, -2147483649LL, kMin32, -0x2147483649LL, 11, 11},
    {u"9223372036854775807", kMax32, kMax64, kMax32, kMax64, 19, 19},
    {u"9223372036854775808", kMax32, kMax64, kMax32, kMax64, 19, 19},
    {u"-9223372036854775808", kMin32, kMin64, kMin32, kMin64, 20, 20},
    {u"-99999999999999999999999", kMin32, kMin64, kMin32, kMin64, 24, 24},
    {u"0x1F", 0, 0, 31, 31, 1, 4},
    {u"0X7fffffff", 0, 0, kMax32, 0x7fffffff, 1, 10},
    {u"0xFFFFFFFF", 0, 0, kMax32, 0xFFFFFFFFLL, 1, 10},
    {u"-0x10", 0, 0, -16, -16, 2, 5},
    {u"0x", 0, 0, 0, 0, 1, 1},
    {u"0xg", 0, 0, 0, 0, 1, 1},
    {u"ffffffffffffffffff", 0, 0, kMax32, kMax64, 0, 18},
    {u"日本", 0, 0, 0, 0, 0, 0},
    {u"１２", 0, 0, 0, 0, 0, 0},   // full-width digits are not digits here
    {u"3\u00A0", 3, 3, 3, 3, 1, 1},
};

TEST(NumberText, Integers) {
    for (const IntCase& c : kIntCases) {
        std::u16string t = c.text;
        SCOPED_TRACE(narrow(t));
        // No row uses 99 units, so a first call that leaves its count unwritten fails the
        // comparison.
        size_t u10 = 99, u16 = 99, u = 99;
        EXPECT_EQ(text_to_int32(t.data(), t.size(), &u10), c.dec32);
        EXPECT_EQ(u10, c.used10);
        EXPECT_EQ(text_to_int64(t.data(), t.size(), &u), c.dec64);
        EXPECT_EQ(u, c.used10);
        EXPECT_EQ(hex_text_to_int32(t.data(), t.size(), &u16), c.hex32);
        EXPECT_EQ(u16, c.used16);
        EXPECT_EQ(hex_text_to_int64(t.data(), t.size(), &u), c.hex64);
        EXPECT_EQ(u, c.used16);
    }
}

struct RealCase {
    const char16_t* text;
    double value;
    size_t used;
};

const double kInf = std::numeric_limits<double>::infinity();

// Incomplete tails are given back: "1e+" uses 1 unit and "infinit" uses 3. The extreme rows pin
// rounding: 3e-324 lies above half the smallest subnormal and rounds up to it, while 2e-324 lies
// below half and becomes 0. 9007199254740993 is 2^53 + 1, a tie that goes to the even neighbour
// ending in 2.
const RealCase kRealCases[] = {
    {u"", 0.0, 0},
    {u"3.14", 3.14, 4},
    {u"  -2.5e3x", -2500.0, 8},
    {u".5", 0.5, 2},
    {u"5.", 5.0, 2},
    {u"1e", 1.0, 1},
    {u"1e+", 1.0, 1},
    {u"1e-2", 0.01, 4},
    {u"1,5", 1.0, 1},   // the decimal point is "." whatever the locale says
    {u"+-1", 0.0, 0},
    {u".e1", 0.0, 0},
    {u"\u22121", 0.0, 0},
    {u"inf", kInf, 3},
    {u"-Infinity", -kInf, 9},
    {u"infinit", kInf, 3},
    {u"0x1.8p3", 12.0, 7},
    {u"0x.8", 0.5, 4},
    {u"0x", 0.0, 1},
    {u"0xg", 0.0, 1},
    {u"1e400", kInf, 5},
    {u"-1e400", -kInf, 6},
    {u"1e99999999999", kInf, 13},
    {u"0e99999999999", 0.0, 13},
    {u"0x1p99999", kInf, 9},
    {u"1.7976931348623157e308", 1.7976931348623157e308, 22},
    {u"1.7976931348623159e308", kInf, 22},
    {u"4.9e-324", 4.9406564584124654e-324, 8},
    {u"3e-324", 4.9406564584124654e-324, 6},
    {u"2e-324", 0.0, 6},
    {u"1e-400", 0.0, 6},
    {u"-1e-400", -0.0, 7},
    {u"123456789012345678901234567890", 1.2345678901234568e29, 30},
    {u"0.1000000000000000055511151231257827021181583404541015625", 0.1, 57},
    {u"9007199254740993", 9007199254740992.0, 16},
    {u"36815892614e13", 0x1.37d7bdd37af69p+78, 14},
    {u"1e30", 1e30, 4},
    {u"日本", 0.0, 0},
};

TEST(NumberText, Reals) {
    for (const RealCase& c : kRealCases) {
        std::u16string t = c.text;
        SCOPED_TRACE(narrow(t));
        size_t used = 99;
        double v = text_to_double(t.data(), t.size(), &used);
        EXPECT_EQ(v, c.value);
        // Equality treats 0.0 and -0.0 as the same value, so the sign needs its own check for rows
        // such as "-1e-400".
        EXPECT_EQ(std::signbit(v), std::signbit(c.value));
        EXPECT_EQ(used, c.used);
    }
    struct NanCase {
        const char16_t* text;
        bool negative;
        size_t used;
    };
    // NaN never equals itself, so these inputs cannot sit in the table compared with EXPECT_EQ. A
    // closed payload is consumed, 9 units for "-NaN(0x1)", but an unclosed parenthesis is left and
    // only the 3 letters count.
    for (NanCase c : {NanCase{u"nan", false, 3}, NanCase{u"-NaN(0x1)", true, 9}, NanCase{u"nan(", false, 3}}) {
        std::u16string t = c.text;
        size_t used = 99;
        double v = text_to_double(t.data(), t.size(), &used);
        EXPECT_TRUE(std::isnan(v)) << narrow(t);
        EXPECT_EQ(std::signbit(v), c.negative) << narrow(t);
        EXPECT_EQ(used, c.used) << narrow(t);
    }
    // A long run of digits is read whole and correctly rounded.
    std::u16string many = u"1" + std::u16string(400, u'0') + u"e-399";
    // The digits alone stand for 1e400, which overflows a double, so the exponent must be applied
    // before the range is judged: 1e400 times 1e-399 is 10. The count argument is left out here.
    EXPECT_EQ(text_to_double(many.data(), many.size()), 10.0);
}

#ifndef _WIN32
// Random decimals of every length, with exponents over the whole range,
// read as glibc's strtod reads them (correctly rounded; the 32-bit
// libstdc++'s from_chars is not, for some short ones).
TEST(NumberText, RandomDecimalsReadAsStrtod) {
    // The fixed seed repeats the same inputs on each run, so a failing text can be reproduced.
    std::mt19937 rng(11);
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        int whole = static_cast<int>(rng() % 24), frac = static_cast<int>(rng() % 24);
        for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + rng() % 10);
        // With no fraction digits the point is still added about half the time, which yields forms
        // such as "12." and, when there are no whole digits either, a lone ".".
        if (frac > 0 || rng() % 2) t += '.';
        for (int k = 0; k < frac; ++k) t += static_cast<char>('0' + rng() % 10);
        // Three rounds in four draw an exponent from -30 to 30, and the fourth from -350 to 350 to
        // reach overflow, subnormals and underflow to zero.
        if (rng() % 2) t += "e" + std::to_string(static_cast<int>(rng() % (i % 4 ? 61 : 701)) - (i % 4 ? 30 : 350));
        char* end;
        double want = std::strtod(t.c_str(), &end);
        std::u16string u(t.begin(), t.end());
        size_t used = 99;
        double got = text_to_double(u.data(), u.size(), &used);
        ASSERT_EQ(got, want) << t;
        // When the text has no digits, as in ".e5", strtod leaves end at the start, so the parser
        // must report 0 units used.
        ASSERT_EQ(used, static_cast<size_t>(end - t.c_str())) << t;
    }
}

// The tables are the C library's rules (glibc, C locale; long is 32 bits
// here as on Windows).
TEST(NumberText, TablesAreTheCLibrarys) {
    for (const IntCase& c : kIntCases) {
        std::string t = narrow(c.text);
        // A unit of 0x7f marks a character that narrow could not carry over, so the C library
        // would be reading a different text from the row's.
        if (t.find('\x7f') != std::string::npos) continue;
        char* end;
        EXPECT_EQ(std::strtol(t.c_str(), &end, 10), c.dec32) << t;
        EXPECT_EQ(static_cast<size_t>(end - t.c_str()), c.used10) << t;
        EXPECT_EQ(std::strtoll(t.c_str(), &end, 10), c.dec64) << t;
        EXPECT_EQ(std::strtol(t.c_str(), &end, 16), c.hex32) << t;
        EXPECT_EQ(static_cast<size_t>(end - t.c_str()), c.used16) << t;
        EXPECT_EQ(std::strtoll(t.c_str(), &end, 16), c.hex64) << t;
    }
    for (const RealCase& c : kRealCases) {
        std::string t = narrow(c.text);
        if (t.find('\x7f') != std::string::npos) continue;
        char* end;
        double v = std::strtod(t.c_str(), &end);
        EXPECT_EQ(v, c.value) << t;
        EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << t;
        EXPECT_EQ(static_cast<size_t>(end - t.c_str()), c.used) << t;
    }
}
#endif

TEST(NumberText, ShortestDoubleReadsBack) {
    struct Case {
        double v;
        const char16_t* text;
    };
    // Fixed or exponent form is chosen by length: 1e20 takes 5 characters as "1e+20" against 21
    // digits. The last case goes the other way, since its 21 exact digits beat the 22 characters
    // of 1.2345678901234568e+20.
    const Case cases[] = {{0.1, u"0.1"},     {1e20, u"1e+20"},   {5e-324, u"5e-324"}, {-0.0, u"-0"},
                          {100.0, u"100"},   {1.5, u"1.5"},      {kInf, u"inf"},      {-kInf, u"-inf"},
                          {1.0 / 3, u"0.3333333333333333"},  {123456789012345680000.0, u"123456789012345683968"}};
    for (const Case& c : cases) {
        std::u16string s;
        append_shortest_double(s, c.v);
        EXPECT_EQ(s, c.text);
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 10000; ++i) {
        uint64_t bits = (static_cast<uint64_t>(rng()) << 32) | rng();
        double v;
        std::memcpy(&v, &bits, 8);
        // Random bits also produce NaN, which would fail the equality below even if read back
        // correctly, and infinities, which the case table covers.
        if (!std::isfinite(v)) continue;
        char16_t buf[kShortestDoubleChars];
        size_t n = shortest_double_text(v, buf);
        ASSERT_LE(n, kShortestDoubleChars);
        // The text is passed with its length n, so the round trip does not rely on a terminator in
        // buf.
        EXPECT_EQ(text_to_double(buf, n), v);
    }
}

}  // namespace
}  // namespace qob
