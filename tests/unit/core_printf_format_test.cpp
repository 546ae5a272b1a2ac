// The printf-style formatter. The first table's texts are glibc's snprintf's
// for the same directives (the host build checks each against it, and a run
// of random directives too); the others are this formatter's own
// conventions: UTF-16 strings and units, typed values, the errors.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/printf_format.h"

namespace qob {
namespace {

// Formats directives with typed values and compares the text with three references: a fixed table,
// glibc's snprintf and std::to_chars. The same table goes through both the formatter and snprintf,
// so an expected text has to satisfy both. For the snprintf side, the directives are respelled and
// the typed values are turned back into C variadic arguments according to their kind. Behaviour
// that C does not define, such as UTF-16 units, size conversions and error reports, is checked
// against expectations written out in the tests.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

FormatValue I(int32_t v) { return FormatValue::of_int(v); }
FormatValue L(int64_t v) { return FormatValue::of_long(v); }
FormatValue D(double v) { return FormatValue::of_double(v); }
// The length is found by scanning for the terminator, so text with a zero unit inside has to be
// built with of_text and an explicit length.
FormatValue S(const char16_t* s) { return FormatValue::of_text(s, std::char_traits<char16_t>::length(s)); }

struct Case {
    const char16_t* format;
    std::vector<FormatValue> values;
    std::u16string expected;
};

// Every unit beyond ASCII becomes the same '?', so two different non-ASCII texts can compare equal
// once narrowed. Tests that care about such units compare the UTF-16 strings themselves.
std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Passing e means the caller expects or examines an error; without it, an error fails the running
// test. The text written before an error is returned in both cases.
std::u16string format(const std::u16string& f, const std::vector<FormatValue>& v, FormatError* e = nullptr) {
    std::u16string out;
    FormatError err = format_text(out, f.data(), f.size(), v.data(), v.size());
    if (e) *e = err;
    EXPECT_TRUE(e || !err) << narrow(f) << ": " << narrow(format_error_text(err, f.data(), nullptr));
    return out;
}

// Texts from glibc's snprintf of the same directives (with ll for I64, s for
// S and ls, c for C).
const Case kGlibcCases[] = {
    {u"%d", {I(0)}, u"0"},
    {u"%d", {I(42)}, u"42"},
    {u"%d", {I(-42)}, u"-42"},
    {u"%d", {I(2147483647)}, u"2147483647"},
    {u"%d", {I(INT32_MIN)}, u"-2147483648"},
    {u"%i", {I(-1)}, u"-1"},
    {u"[%5d]", {I(42)}, u"[   42]"},
    {u"[%-5d]", {I(42)}, u"[42   ]"},
    {u"[%05d]", {I(-42)}, u"[-0042]"},
    {u"%+d", {I(42)}, u"+42"},
    {u"% d", {I(42)}, u" 42"},
    {u"%+ d", {I(42)}, u"+42"},
    {u"% d", {I(-42)}, u"-42"},
    {u"%.3d", {I(7)}, u"007"},
    {u"[%.0d]", {I(0)}, u"[]"},
    {u"[%8.3d]", {I(-7)}, u"[    -007]"},
    {u"[%-8.3d]", {I(7)}, u"[007     ]"},
    {u"[%08.3d]", {I(7)}, u"[     007]"},
    {u"[%-05d]", {I(7)}, u"[7    ]"},
    {u"%u", {I(-1)}, u"4294967295"},
    {u"%x", {I(255)}, u"ff"},
    {u"%X", {I(255)}, u"FF"},
    {u"%#x", {I(255)}, u"0xff"},
    {u"%#X", {I(0)}, u"0"},
    {u"%x", {I(-1)}, u"ffffffff"},
    {u"%#o", {I(8)}, u"010"},
    {u"%o", {I(8)}, u"10"},
    {u"[%#.0o]", {I(0)}, u"[0]"},
    {u"[%.0x]", {I(0)}, u"[]"},
    {u"%#08x", {I(255)}, u"0x0000ff"},
    {u"[%-#8x]", {I(255)}, u"[0xff    ]"},
    {u"%#5.3x", {I(65)}, u"0x041"},
    {u"%'d", {I(1234567)}, u"1234567"},
    {u"%hd", {I(70000)}, u"4464"},
    {u"%hhd", {I(200)}, u"-56"},
    {u"%hu", {I(-1)}, u"65535"},
    {u"%hhx", {I(511)}, u"ff"},
    {u"%ld", {I(-5)}, u"-5"},
    {u"%lu", {I(-5)}, u"4294967291"},
    {u"%zu", {I(7)}, u"7"},
    {u"%lld", {L(9223372036854775807)}, u"9223372036854775807"},
    {u"%lld", {L(INT64_MIN)}, u"-9223372036854775808"},
    {u"%llu", {L(-1)}, u"18446744073709551615"},
    {u"%llx", {L(81985529216486895)}, u"123456789abcdef"},
    {u"%llX", {L(-2)}, u"FFFFFFFFFFFFFFFE"},
    {u"%I64d", {L(INT64_MIN)}, u"-9223372036854775808"},
    {u"%I64u", {L(-1)}, u"18446744073709551615"},
    {u"[%20I64d]", {L(1234567890123)}, u"[       1234567890123]"},
    {u"%jd", {L(-3)}, u"-3"},
    {u"%qd", {L(4)}, u"4"},
    {u"%c", {I(65)}, u"A"},
    {u"[%3c]", {I(65)}, u"[  A]"},
    {u"[%-3c]", {I(65)}, u"[A  ]"},
    {u"[%05c]", {I(65)}, u"[    A]"},
    {u"100%%", {}, u"100%"},
    {u"[%5%]", {}, u"[%]"},
    {u"%c%c", {I(104), I(105)}, u"hi"},
    {u"%p", {I(4660)}, u"0x1234"},
    {u"%p", {I(0)}, u"(nil)"},
    {u"[%10p]", {I(4660)}, u"[    0x1234]"},
    {u"[%-10p]", {I(4660)}, u"[0x1234    ]"},
    {u"%010p", {I(4660)}, u"0x00001234"},
    {u"%+p", {I(4660)}, u"+0x1234"},
    {u"[%8p]", {I(0)}, u"[   (nil)]"},
    {u"[%-8p]", {I(0)}, u"[(nil)   ]"},
    {u"%p", {I(-1)}, u"0xffffffff"},
    {u"%.6p", {I(4660)}, u"0x001234"},
    {u"[%*d]", {I(5), I(42)}, u"[   42]"},
    {u"[%*d]", {I(-5), I(42)}, u"[42   ]"},
    {u"%.*d", {I(3), I(7)}, u"007"},
    {u"%.*d", {I(-1), I(7)}, u"7"},
    {u"[%*.*f]", {I(10), I(2), D(3.14159)}, u"[      3.14]"},
    {u"[%-*s]", {I(4), S(u"ab")}, u"[ab  ]"},
    {u"%s", {S(u"abc")}, u"abc"},
    {u"[%5s]", {S(u"abc")}, u"[  abc]"},
    {u"[%-5s]", {S(u"abc")}, u"[abc  ]"},
    {u"%.2s", {S(u"abc")}, u"ab"},
    {u"[%.0s]", {S(u"abc")}, u"[]"},
    {u"[%5.1s]", {S(u"abc")}, u"[    a]"},
    {u"[%s]", {S(u"")}, u"[]"},
    {u"[%05s]", {S(u"ab")}, u"[   ab]"},
    {u"%s=%d %.3f", {S(u"x"), I(5), D(2.5)}, u"x=5 2.500"},
    {u"%s%s", {S(u"a"), S(u"b")}, u"ab"},
    {u"%S", {S(u"wide")}, u"wide"},
    {u"%ls", {S(u"l")}, u"l"},
    {u"%f", {D(0.0)}, u"0.000000"},
    {u"%f", {D(1.5)}, u"1.500000"},
    {u"%f", {D(-1.5)}, u"-1.500000"},
    {u"%f", {D(3.14159265358979)}, u"3.141593"},
    {u"%f", {D(1e+20)}, u"100000000000000000000.000000"},
    {u"%f", {D(1e-07)}, u"0.000000"},
    {u"%f", {D(0.1)}, u"0.100000"},
    {u"%.0f", {D(2.5)}, u"2"},
    {u"%.0f", {D(3.5)}, u"4"},
    {u"%.0f", {D(0.5)}, u"0"},
    {u"%.0f", {D(1.5)}, u"2"},
    {u"%.2f", {D(0.125)}, u"0.12"},
    {u"%.2f", {D(0.375)}, u"0.38"},
    {u"%.2f", {D(1.005)}, u"1.00"},
    {u"%.3f", {D(2.0005)}, u"2.001"},
    {u"%f", {D(1e+300)}, u"100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137508044"
        u"786404370444383288387817694252323536043057564479218478670698284838720092657580373783023379478809"
        u"005936895323497079994508111903896764088007465274278014249457925878882005684283811566947219638686"
        u"5459400540160.000000"},
    {u"%.0f", {D(5e-324)}, u"0"},
    {u"%f", {D(-0.0)}, u"-0.000000"},
    {u"[%10.3f]", {D(3.14159)}, u"[     3.142]"},
    {u"[%-10.3f]", {D(3.14159)}, u"[3.142     ]"},
    {u"%010.3f", {D(-3.14159)}, u"-00003.142"},
    {u"%+.2f", {D(2.5)}, u"+2.50"},
    {u"% .2f", {D(2.5)}, u" 2.50"},
    {u"%#.0f", {D(3.0)}, u"3."},
    {u"%.20f", {D(0.1)}, u"0.10000000000000000555"},
    {u"%.60f", {D(1e-50)}, u"0.000000000000000000000000000000000000000000000000010000000000"},
    {u"%F", {D(1.25)}, u"1.250000"},
    {u"%.1200f", {D(1.0)}, u"1.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"00000000000000000000000000000000000000000000000000"},
    {u"%.1100f", {D(5e-324)}, u"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000049406564584124654417656879286822137236505980261432476442558"
        u"568250067550727020875186529983636163599237979656469544571773092665671035593979639877479601078187"
        u"812630071319031140452784581716784898210368871863605699873072305000638740915356498438731247339727"
        u"316961514003171538539807412623856559117102665855668676818703956031062493194527159149245532930545"
        u"654440112748012970999954193198940908041656332452475714786901472678015935523861155013480352649347"
        u"201937902681071074917033322268447533357208324319360923828934583680601060115061698097530783422773"
        u"183292479049825247307763759272478746560847782037344696995336470179726777175851256605511991315048"
        u"911014510378627381672509558373897335989936648099411642057026370902792427675445652290875386825064"
        u"1971826553344726562500000000000000000000000000"},
    {u"%f", {D(1.7976931348623157e+308)}, u"179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766"
        u"878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328"
        u"944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881"
        u"250404026184124858368.000000"},
    {u"%.15f", {D(123456789.12345679)}, u"123456789.123456791043282"},
    {u"%07.5f", {D(3.14159265)}, u"3.14159"},
    {u"%07.5f", {D(-3.14159265)}, u"-3.14159"},
    {u"%03.2f", {D(0.5)}, u"0.50"},
    {u"%06.2f", {D(-1.0)}, u"-01.00"},
    {u"%03.0f", {D(7.0)}, u"007"},
    {u"%e", {D(0.0)}, u"0.000000e+00"},
    {u"%e", {D(1.5)}, u"1.500000e+00"},
    {u"%e", {D(12345.678)}, u"1.234568e+04"},
    {u"%e", {D(1e-300)}, u"1.000000e-300"},
    {u"%e", {D(1e+300)}, u"1.000000e+300"},
    {u"%e", {D(5e-324)}, u"4.940656e-324"},
    {u"%.0e", {D(15.0)}, u"2e+01"},
    {u"%.0e", {D(25.0)}, u"2e+01"},
    {u"%#.0e", {D(3.0)}, u"3.e+00"},
    {u"%E", {D(10000000000.0)}, u"1.000000E+10"},
    {u"[%12.4e]", {D(1234.5678)}, u"[  1.2346e+03]"},
    {u"[%-12.4e]", {D(1234.5678)}, u"[1.2346e+03  ]"},
    {u"%012.4e", {D(-1.5)}, u"-01.5000e+00"},
    {u"%+e", {D(1.0)}, u"+1.000000e+00"},
    {u"%.900e", {D(1.0)}, u"1.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"00000000000000000000000000000000000000e+00"},
    {u"%.20e", {D(0.1)}, u"1.00000000000000005551e-01"},
    {u"%e", {D(-0.0)}, u"-0.000000e+00"},
    {u"%g", {D(0.0)}, u"0"},
    {u"%g", {D(100000.0)}, u"100000"},
    {u"%g", {D(1000000.0)}, u"1e+06"},
    {u"%g", {D(0.0001)}, u"0.0001"},
    {u"%g", {D(1e-05)}, u"1e-05"},
    {u"%g", {D(0.1)}, u"0.1"},
    {u"%g", {D(123456789.0)}, u"1.23457e+08"},
    {u"%g", {D(1.5)}, u"1.5"},
    {u"%g", {D(3.14159265358979)}, u"3.14159"},
    {u"%.0g", {D(12.0)}, u"1e+01"},
    {u"%.1g", {D(0.15)}, u"0.1"},
    {u"%#g", {D(1.0)}, u"1.00000"},
    {u"%#.3g", {D(1e-05)}, u"1.00e-05"},
    {u"%#.3g", {D(123456.0)}, u"1.23e+05"},
    {u"%G", {D(1e-10)}, u"1E-10"},
    {u"%.15g", {D(0.1)}, u"0.1"},
    {u"%.17g", {D(0.1)}, u"0.10000000000000001"},
    {u"[%10.4g]", {D(3.14159)}, u"[     3.142]"},
    {u"[%-10.4g]", {D(3.14159)}, u"[3.142     ]"},
    {u"%010.4g", {D(-1.5)}, u"-0000001.5"},
    {u"%#.0g", {D(1.0)}, u"1."},
    {u"%g", {D(-0.0)}, u"-0"},
    {u"%.900g", {D(0.1)}, u"0.1000000000000000055511151231257827021181583404541015625"},
    {u"%#.900g", {D(1.0)}, u"1.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"0000000000000000000000000000000000000"},
    {u"%#.20g", {D(1e+300)}, u"1.0000000000000000525e+300"},
    {u"%g", {D(1e+20)}, u"1e+20"},
    {u"%.15g", {D(1e+21)}, u"1e+21"},
    {u"%g", {D(999999.5)}, u"1e+06"},
    {u"%.3g", {D(999.5)}, u"1e+03"},
    {u"%#g", {D(0.0001)}, u"0.000100000"},
    {u"%g", {D(5e-324)}, u"4.94066e-324"},
    {u"%.15g", {D(-0.3333333333333333)}, u"-0.333333333333333"},
    {u"%f", {D(kInf)}, u"inf"},
    {u"%f", {D(-kInf)}, u"-inf"},
    {u"%F", {D(kInf)}, u"INF"},
    {u"%e", {D(kNaN)}, u"nan"},
    {u"%G", {D(kNaN)}, u"NAN"},
    {u"[%5f]", {D(kInf)}, u"[  inf]"},
    {u"[%05f]", {D(-kInf)}, u"[ -inf]"},
    {u"[%-6f]", {D(kInf)}, u"[inf   ]"},
    {u"%+f", {D(kInf)}, u"+inf"},
    {u"%+f", {D(kNaN)}, u"+nan"},
    {u"%f", {D(-kNaN)}, u"-nan"},
    {u"%E", {D(-kInf)}, u"-INF"},
    {u"%g", {D(kInf)}, u"inf"},
    {u"[%#010.3g]", {D(kNaN)}, u"[       nan]"},
};

// The rows fix how flags interact. Zero padding goes after the sign, so %05d of -42 is "-0042",
// but an integer precision switches it off: %08.3d of 7 is padded with spaces to "     007". Exact
// ties round to even, so %.2f turns 0.125 into 0.12 and 0.375 into 0.38.
TEST(PrintfFormat, WritesWhatGlibcWrites) {
    // The table's expected texts are pure ASCII, so narrowing loses nothing in a correct result
    // and makes failure messages readable.
    for (const Case& c : kGlibcCases) EXPECT_EQ(narrow(format(c.format, c.values)), narrow(c.expected)) << narrow(c.format);
}

#ifndef _WIN32
// The directive as glibc spells it.
std::string glibc_directive(const std::u16string& f) {
    // The replacements below scan the whole format and not just its directives, so literal text in
    // a shared row must not contain I64, ls, S or C.
    std::string s = narrow(f);
    // Each search restarts at the front; it ends because the inserted "ll" can never form another
    // "I64".
    for (size_t at; (at = s.find("I64")) != std::string::npos;) s.replace(at, 3, "ll");
    // Strings reach snprintf as narrow char pointers, whereas %ls would read them as wchar_t, so
    // the size prefix has to go.
    for (size_t at; (at = s.find("ls")) != std::string::npos;) s.replace(at, 2, "s");
    // Setting bit 0x20 lowercases an ASCII letter: 'S' is 0x53 and becomes 's', 0x73.
    for (char& c : s)
        if (c == 'S' || c == 'C') c = static_cast<char>(c | 0x20);
    return s;
}

// snprintf with the values passed by their kinds (at most four of them).
template <class... A>
std::string c_snprintf(const std::string& f, const FormatValue* v, size_t n, std::vector<std::string>& texts,
                       A... a) {
    // Each call takes one value off the front and appends it, correctly typed, to the argument
    // pack, then recurses until n is 0. The compile-time bound is needed because the kind is known
    // only at run time, so each level instantiates the next for every type and would otherwise
    // never stop. Values beyond the fourth are not passed on.
    if constexpr (sizeof...(A) < 4) {
        if (n > 0) {
            // Variadic arguments carry no type information, so each kind must be passed as exactly
            // the type its directive reads: int, long long, double or a char pointer.
            switch (v->kind) {
                case FormatValue::integer: return c_snprintf(f, v + 1, n - 1, texts, a..., static_cast<int>(v->i));
                case FormatValue::long_integer:
                    return c_snprintf(f, v + 1, n - 1, texts, a..., static_cast<long long>(v->i));
                case FormatValue::real: return c_snprintf(f, v + 1, n - 1, texts, a..., v->d);
                case FormatValue::text:
                    // The narrowed copy lives in the caller's vector because its pointer must stay
                    // valid until the innermost call has run snprintf.
                    texts.push_back(narrow(std::u16string(v->s.p, v->s.n)));
                    return c_snprintf(f, v + 1, n - 1, texts, a..., texts.back().c_str());
            }
        }
    }
    // The buffer must exceed the longest result: snprintf returns the full length even when it
    // truncates, and that length decides how much is copied out below. The longest table row,
    // %.1200f of 1.0, needs 1202 characters.
    std::vector<char> buf(8192);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // A row without values still goes through snprintf with an empty pack, so "100%%" is
    // interpreted and gives "100%".
    int len = std::snprintf(buf.data(), buf.size(), f.c_str(), a...);
#pragma GCC diagnostic pop
    // A negative length signals an snprintf error and becomes an empty string, which shows up as a
    // mismatch instead of a huge size.
    return std::string(buf.data(), static_cast<size_t>(len < 0 ? 0 : len));
}

// Together with WritesWhatGlibcWrites this links formatter, table and C library; a wrong expected
// text fails here even if the formatter happens to agree with it.
TEST(PrintfFormat, TheTableIsGlibcs) {
    for (const Case& c : kGlibcCases) {
        std::vector<std::string> texts;
        // Room for four strings is reserved up front because a reallocation would move short
        // strings and leave the pointers already collected for snprintf dangling, for example in
        // "%s%s".
        texts.reserve(4);
        EXPECT_EQ(c_snprintf(glibc_directive(c.format), c.values.data(), c.values.size(), texts), narrow(c.expected))
            << narrow(c.format);
    }
}

// Random directives: every combination of flags, widths, precisions and
// sizes that C defines for the value, against glibc.
TEST(PrintfFormat, RandomDirectivesAgreeWithGlibc) {
    std::mt19937 rng(20240611);
    // Yields 0 to n - 1, so n must be positive.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* int_convs = "diuxXo";
    const char* real_convs = "fFeEgG";
    const double specials[] = {0.0, -0.0, 0.5, 1.0, 9.5, 99.995, 1e15, 1e16, 1e-4, 1e-5, 123456.789, 1e300, 5e-324,
                               2.2250738585072014e-308, 0.1, 1.0 / 3, kInf, -kInf, kNaN};
    int checked = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string d = "%";
        const char* flags = "-+ #0";
        // Draws up to three flags with repeats allowed, so contradictory sets such as "-0" or "+ "
        // occur and test which flag wins.
        for (int k = pick(4); k > 0; --k) d += flags[pick(5)];
        // A drawn width of 0 is read as another 0 flag, not as a width.
        if (pick(2)) d += std::to_string(pick(30));
        if (pick(2)) d += "." + std::to_string(pick(25));
        std::vector<FormatValue> v;
        int kind = pick(4);
        if (kind == 0) {
            // These sizes all go with a 32-bit value: h and hh cut it down to 16 or 8 bits, and l
            // relies on a 32-bit long.
            const char* sizes[] = {"", "h", "hh", "l"};
            d += sizes[pick(4)];
            d += int_convs[pick(6)];
            int32_t x = static_cast<int32_t>(rng());
            // About a third of the values become -1, 0 or 1. Zero matters most, since a precision
            // of 0 prints no digits for it and # adds no 0x prefix, cases a random 32-bit number
            // would almost never reach.
            if (pick(3) == 0) x = pick(3) - 1;
            v.push_back(I(x));
        } else if (kind == 1) {
            // Both spellings mean 64 bits to the formatter; glibc_directive turns I64 into ll
            // before snprintf sees it.
            d += pick(2) ? "ll" : "I64";
            d += int_convs[pick(6)];
            int64_t x = static_cast<int64_t>((static_cast<uint64_t>(rng()) << 32) | rng());
            // Shifting by 0 to 59 bits spreads the magnitudes from full width down to a few digits
            // while keeping the sign.
            if (pick(3) == 0) x >>= pick(60);
            v.push_back(L(x));
        } else if (kind == 2) {
            d += real_convs[pick(6)];
            double x;
            if (pick(2)) {
                // The list holds values near decision points: %g at its default precision writes
                // 1e-4 as 0.0001 but 1e-5 as 1e-05, and 9.5 gains a digit when rounded to 10.
                x = specials[pick(sizeof specials / sizeof specials[0])];
            } else {
                // Raw bits spread the values over the whole exponent range, including subnormals
                // and the occasional NaN.
                uint64_t bits = (static_cast<uint64_t>(rng()) << 32) | rng();
                std::memcpy(&x, &bits, 8);
            }
            // Negation flips the sign bit even for zero and NaN, so "-0" and "-nan" are compared
            // as well.
            if (pick(2)) x = -x;
            v.push_back(D(x));
        } else {
            // Flags other than - mean nothing for strings in C.
            d = "%" + std::string(pick(2) ? "-" : "") + (pick(2) ? std::to_string(pick(12)) : "") +
                (pick(2) ? "." + std::to_string(pick(6)) : "") + "s";
            // The text has four units, so the precisions 0 to 5 fall on both sides of its length:
            // %.2s gives "te" and %.5s the whole word.
            v.push_back(S(u"text"));
        }
        // The directive is pure ASCII, so copying each char into a UTF-16 unit converts it
        // exactly.
        std::u16string f(d.begin(), d.end());
        std::vector<std::string> texts;
        texts.reserve(4);
        ASSERT_EQ(narrow(format(f, v)), c_snprintf(glibc_directive(f), v.data(), v.size(), texts)) << d;
        ++checked;
    }
    // A failed ASSERT leaves the test at once, so this line is reached only after all rounds
    // agreed, and it confirms that each one made a comparison.
    EXPECT_EQ(checked, 20000);
}
#endif

// %f with up to nine decimals takes an integer path; it must round exactly as
// to_chars does, ties and all, over the magnitudes it takes.
TEST(PrintfFormat, FixedDecimalsRoundExactly) {
    std::mt19937 rng(99);
    // to_chars writes no terminator, so the expected text is taken from the range up to the
    // returned end pointer.
    char want[400];
    for (int i = 0; i < 200000; ++i) {
        int decimals = static_cast<int>(rng() % 10);
        double v;
        if (i % 4 == 0) {
            // Ties and near-ties: k / 2^j and its neighbours.
            v = std::ldexp(static_cast<double>(rng() % 100000), -static_cast<int>(rng() % 20));
            // Half of the ties move by one representable step, down or up, which must change the
            // rounding: 0.125 with two decimals gives 0.12, but the next double above it gives
            // 0.13.
            if (i % 8 == 0) v = std::nextafter(v, (rng() & 1) ? 0.0 : 1e300);
        } else {
            // The factor lies in [0.5, 1.5) and is scaled by 2^-60 to 2^59, so results run from
            // values that print as zero up to about 8.6e17.
            v = std::ldexp(static_cast<double>(rng()) / 4294967296.0 + 0.5, static_cast<int>(rng() % 120) - 60);
        }
        // The sign may also land on a zero, which must then print with a minus as to_chars does.
        if (rng() & 1) v = -v;
        std::string f = "%." + std::to_string(decimals) + "f";
        std::u16string out = format(std::u16string(f.begin(), f.end()), {D(v)});
        char* e = std::to_chars(want, want + sizeof want, v, std::chars_format::fixed, decimals).ptr;
        ASSERT_EQ(narrow(out), std::string(want, e)) << f << " " << v;
    }
}

TEST(PrintfFormat, OwnConventions) {
    // Size conversions keep the low bits: %hd of 0x12345 leaves 0x2345, which is 9029, and %d of
    // 0x100000005 gives 5. Widening extends the sign, so %I64x of a 32-bit -1 prints sixteen f
    // digits. These rows stay out of the glibc table because C does not define a variadic argument
    // whose type differs from what the directive reads.
    const Case cases[] = {
        // UTF-16 text: widths and precisions count code units.
        {u"[%5s]", {S(u"é日")}, u"[   é日]"},
        {u"%.1s|", {S(u"日本")}, u"日|"},
        {u"%s=%S", {S(u"ä"), S(u"ö")}, u"ä=ö"},
        {u"%c%C", {I(0x141), I(0x65E5)}, u"Ł日"},
        {u"[%-3c]", {I(0x20AC)}, u"[€  ]"},
        // Typed values: the directive's size converts them as a C cast.
        {u"%lld %I64x", {I(-1), I(-1)}, u"-1 ffffffffffffffff"},
        {u"%d %x %u", {L(0x100000005LL), L(-1), L(0x1FFFFFFFFLL)}, u"5 ffffffff 4294967295"},
        {u"%hd", {L(0x12345)}, u"9029"},
        {u"%f %.1e %g", {I(3), L(1000000), I(-2)}, u"3.000000 1.0e+06 -2"},
        {u"%Lf %I32d %Id", {D(1.5), I(7), I(8)}, u"1.500000 7 8"},
        {u"%p", {L(0x100001234LL)}, u"0x1234"},
        {u"%d", {I(1), I(2)}, u"1"},   // values left over are ignored
        {u"", {}, u""},
        {u"no directives", {}, u"no directives"},
    };
    // The comparison is on the UTF-16 text, since narrowing would hide a wrong non-ASCII unit.
    for (const Case& c : cases) EXPECT_EQ(format(c.format, c.values), c.expected) << narrow(c.format);
    // %c of 0 writes a zero unit.
    EXPECT_EQ(format(u"a%cb", {I(0)}), std::u16string(u"a\0b", 3));
}

TEST(PrintfFormat, OutputHasNoSizeLimit) {
    // The width covers the number only: 99999 spaces and the 7 fill 100000 units, and the bar
    // makes one more.
    std::u16string wide = format(u"%100000d|", {I(7)});
    ASSERT_EQ(wide.size(), 100001u);
    EXPECT_EQ(wide.substr(99999), u"7|");
    EXPECT_EQ(wide.find_first_not_of(u' '), 99999u);
    std::u16string text(70000, u'x');
    // The two strings together are longer than 65535 units, so a length kept in 16 bits would show
    // here.
    std::u16string twice = format(u"%s%s", {FormatValue::of_text(text.data(), text.size()), S(u"y")});
    EXPECT_EQ(twice.size(), 70001u);
    std::u16string digits = format(u"%.5000f", {D(0.1)});
    // "0." and the 5000 requested decimals make 5002 units, although the exact value of the double
    // 0.1 ends after 55 decimals and the rest are zeros.
    EXPECT_EQ(digits.size(), 5002u);
    EXPECT_EQ(digits.substr(0, 22), u"0.10000000000000000555");
}

TEST(PrintfFormat, ErrorsNameTheDirective) {
    // The written field holds what must remain in the output after a failure: everything before
    // the failing directive and nothing of that directive or what follows it.
    struct ErrorCase {
        const char16_t* format;
        std::vector<FormatValue> values;
        FormatError::Kind kind;
        const char16_t* text;   // format_error_text, the given type "int"
        const char16_t* written;
    };
    // A star takes its value before the conversion does. In "%.*f" with a single value, the 2
    // becomes the precision and nothing is left to print, while in "%*d" the real number 1.0 is
    // rejected as a width. Real directives accept integers, but %c refuses 65.0, so the conversion
    // works in one direction only.
    const ErrorCase cases[] = {
        {u"x=%d", {}, FormatError::missing_value, u"the directive '%d' has no value", u"x="},
        {u"%d %-5.2f!", {I(1)}, FormatError::missing_value, u"the directive '%-5.2f' has no value", u"1 "},
        {u"%s", {I(1)}, FormatError::wrong_value, u"the directive '%s' needs a string, not int", u""},
        {u"%5d", {S(u"a")}, FormatError::wrong_value, u"the directive '%5d' needs an integer, not int", u""},
        {u"%*d", {D(1.0), I(2)}, FormatError::wrong_value, u"the directive '%*d' needs an integer, not int", u""},
        {u"%.*f", {I(2)}, FormatError::missing_value, u"the directive '%.*f' has no value", u""},
        {u"%e", {S(u"a")}, FormatError::wrong_value, u"the directive '%e' needs a number, not int", u""},
        {u"%c", {D(65.0)}, FormatError::wrong_value, u"the directive '%c' needs an integer, not int", u""},
        {u"a%yb", {I(1)}, FormatError::bad_directive, u"invalid directive '%y'", u"a"},
        {u"%n", {I(1)}, FormatError::bad_directive, u"invalid directive '%n'", u""},
        {u"50%", {}, FormatError::bad_directive, u"invalid directive '%'", u"50"},
        {u"%-5.2", {D(1.0)}, FormatError::bad_directive, u"invalid directive '%-5.2'", u""},
        {u"%99999999999d", {I(1)}, FormatError::too_long,
         u"the directive '%99999999999d' makes the text too long", u""},
        {u"%*d", {I(2147483647), I(1)}, FormatError::too_long, u"the directive '%*d' makes the text too long",
         u""},
    };
    for (const ErrorCase& c : cases) {
        // The error refers to its directive by position, so this copy of the format must stay
        // alive until format_error_text has read it.
        std::u16string f = c.format;
        FormatError e;
        std::u16string out = format(f, c.values, &e);
        EXPECT_EQ(e.kind, c.kind) << narrow(f);
        // The type name is supplied by the caller and copied into the message as given, which is
        // why "not int" appears even where the value was a string.
        EXPECT_EQ(narrow(format_error_text(e, f.data(), u"int")), narrow(c.text));
        EXPECT_EQ(out, c.written) << narrow(f);
    }
    // The value's index, for the caller's message.
    FormatError e;
    // The first two directives succeed, so the failure falls on the third value, index 2 counting
    // from zero.
    format(u"%d %d %s", {I(1), I(2), I(3)}, &e);
    EXPECT_EQ(e.kind, FormatError::wrong_value);
    EXPECT_EQ(e.value, 2u);
    // "%d %d " takes six units, so the percent sign of %s stands at offset 6.
    EXPECT_EQ(e.start, 6u);
}

}  // namespace
}  // namespace qob
