// The UTF-8 converter against a table of valid and invalid sequences. The
// same table runs on both builds; on the win tree every case, and a sweep of
// all short sequences, is also compared with what Windows' own converters
// make of them, so the host build decodes files as qob.exe does.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace qob;

namespace {

struct DecodeCase {
    std::vector<uint8_t> bytes;
    std::u16string units;
};

const char16_t R = 0xFFFD;

const DecodeCase kDecode[] = {
    {{}, u""},
    {{0x41}, u"A"},
    {{0x00}, std::u16string(1, u'\0')},
    {{0xC3, 0xA9}, u"\u00E9"},
    {{0xE2, 0x82, 0xAC}, u"\u20AC"},
    {{0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}, u"\u65E5\u672C"},
    {{0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
    {{0xEF, 0xBB, 0xBF}, u"\uFEFF"},
    {{0xED, 0x9F, 0xBF}, u"\uD7FF"},
    {{0xEF, 0xBF, 0xBF}, u"\uFFFF"},
    {{0xF4, 0x8F, 0xBF, 0xBF}, u"\U0010FFFF"},
    // Bytes that begin nothing.
    {{0x80}, {R}},
    {{0xBF}, {R}},
    {{0x80, 0x80}, {R, R}},
    {{0xFE}, {R}},
    {{0xFF, 0x41}, {R, u'A'}},
    {{0xC0, 0x80}, {R, R}},
    {{0xC1, 0xBF}, {R, R}},
    {{0xF5, 0x80, 0x80, 0x80}, {R, R, R, R}},
    {{0xF8, 0x88, 0x80, 0x80, 0x80}, {R, R, R, R, R}},
    // A sequence cut short by a byte that is no continuation byte: one
    // replacement for the part that was there; the byte begins the next
    // character.
    {{0xC2, 0x41}, {R, u'A'}},
    {{0xE0, 0xA0, 0x41}, {R, u'A'}},
    {{0xE1, 0x80, 0x41}, {R, u'A'}},
    {{0xF0, 0x9F, 0x98, 0x41}, {R, u'A'}},
    {{0xC3, 0xC3, 0xA9}, {R, u'\u00E9'}},
    {{0xC3, 0x00}, {R, u'\0'}},
    {{0xE2, 0x0D, 0x0A}, {R, u'\r', u'\n'}},
    {{0xF0, 0x41, 0x0D, 0x0A}, {R, u'A', u'\r', u'\n'}},
    // A sequence the text is too short for ends the text with one
    // replacement, whatever follows its lead byte.
    {{0xC2}, {R}},
    {{0xE0, 0xA0}, {R}},
    {{0xE2, 0x82}, {R}},
    {{0xF0, 0x9F, 0x98}, {R}},
    {{0x41, 0xC3}, {u'A', R}},
    {{0xE0, 0x41}, {R}},
    {{0x61, 0xF0, 0x41, 0x0D}, {u'a', R}},
    {{0x61, 0xE2, 0x0D}, {u'a', R}},
    // Overlong forms, surrogates and values beyond U+10FFFF: the lead byte
    // and the first continuation byte, which lies outside the lead's range,
    // are one replacement; the further continuation bytes one each.
    {{0xE0, 0x80, 0x80}, {R, R}},
    {{0xE0, 0x9F, 0xBF}, {R, R}},
    {{0xED, 0xA0, 0x80}, {R, R}},
    {{0xED, 0xBF, 0xBF}, {R, R}},
    {{0xF0, 0x80, 0x80, 0x80}, {R, R, R}},
    {{0xF0, 0x8F, 0xBF, 0xBF}, {R, R, R}},
    {{0xF4, 0x90, 0x80, 0x80}, {R, R, R}},
    {{0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}, {R, R, R, R}},
    {{0xE0, 0x80, 0x41}, {R, u'A'}},
};

struct EncodeCase {
    std::u16string units;
    std::vector<uint8_t> bytes;
};

const EncodeCase kEncode[] = {
    {u"", {}},
    {u"A\u00E9", {0x41, 0xC3, 0xA9}},
    {u"\u20AC", {0xE2, 0x82, 0xAC}},
    {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
    {std::u16string(1, u'\0'), {0x00}},
    {std::u16string(1, char16_t(0xD800)), {0xEF, 0xBF, 0xBD}},
    {std::u16string(1, char16_t(0xDC00)), {0xEF, 0xBF, 0xBD}},
    {std::u16string{char16_t(0xD800), u'A'}, {0xEF, 0xBF, 0xBD, 0x41}},
    {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
    {u"abcdefghijk\u00E9", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0xC3, 0xA9}},
};

std::u16string decode(const std::vector<uint8_t>& b) {
    return utf8_to_u16string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string hex(const std::u16string& s) {
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

#ifdef _WIN32
std::u16string windows_decode(const std::vector<uint8_t>& b) {
    if (b.empty()) return u"";
    const char* p = reinterpret_cast<const char*>(b.data());
    int n = MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(b.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(b.size()), reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

std::string windows_encode(const std::u16string& s) {
    if (s.empty()) return "";
    auto* w = reinterpret_cast<const wchar_t*>(s.data());
    int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}
#endif

}  // namespace

TEST(Utf8, DecodesTheTableOfSequences) {
    for (const DecodeCase& c : kDecode) {
        std::u16string got = decode(c.bytes);
        EXPECT_EQ(got, c.units) << "bytes " << testing::PrintToString(c.bytes) << " gave " << hex(got);
        EXPECT_EQ(utf8_to_utf16(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size(), nullptr),
                  c.units.size());
#ifdef _WIN32
        EXPECT_EQ(windows_decode(c.bytes), c.units) << "Windows, bytes " << testing::PrintToString(c.bytes);
#endif
    }
}

TEST(Utf8, EncodesTheTableOfTexts) {
    for (const EncodeCase& c : kEncode) {
        std::string got = u16_to_utf8_string(c.units.data(), c.units.size());
        EXPECT_EQ(got, std::string(c.bytes.begin(), c.bytes.end())) << hex(c.units);
#ifdef _WIN32
        EXPECT_EQ(windows_encode(c.units), std::string(c.bytes.begin(), c.bytes.end())) << "Windows, " << hex(c.units);
#endif
    }
}

// Long texts take the 16-byte path: invalid bytes at every offset around it
// must come out as from the byte loop.
TEST(Utf8, AsciiRunsAroundInvalidBytes) {
    for (size_t at = 0; at < 40; ++at) {
        std::vector<uint8_t> b(40, 'x');
        b[at] = 0xE2;
        std::u16string want(40, u'x');
        want[at] = R;
        if (at >= 38) want.resize(at + 1);   // too short for E2's sequence: the text ends
        EXPECT_EQ(decode(b), want) << at;
        std::u16string w(40, u'y');
        w[at] = u'\u00E9';
        std::string e = u16_to_utf8_string(w.data(), w.size());
        EXPECT_EQ(e.size(), 41u);
        EXPECT_EQ(decode(std::vector<uint8_t>(e.begin(), e.end())), w);
    }
}

#ifdef _WIN32
// Every sequence of one and two bytes, three bytes from the bytes that matter
// to the lead-byte ranges, and random longer ones: the same units as Windows.
TEST(Utf8, SameAsWindowsForEveryShortSequence) {
    int differ = 0;
    auto check = [&](const std::vector<uint8_t>& b) {
        std::u16string ours = decode(b), theirs = windows_decode(b);
        if (ours != theirs && ++differ <= 20)
            ADD_FAILURE() << "bytes " << testing::PrintToString(b) << ": ours " << hex(ours) << ", Windows "
                          << hex(theirs);
    };
    for (int a = 0; a < 256; ++a) check({uint8_t(a)});
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) check({uint8_t(a), uint8_t(c)});
    const uint8_t edge[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                            0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (uint8_t a : edge)
        for (uint8_t c : edge)
            for (uint8_t d : edge) check({a, c, d});
    std::mt19937 rng(7);
    for (int k = 0; k < 200000; ++k) {
        std::vector<uint8_t> b(1 + rng() % 8);
        for (auto& x : b) x = edge[rng() % (sizeof edge)];
        check(b);
    }
    EXPECT_EQ(differ, 0);
}

TEST(Utf8, EncodesAsWindowsForEveryUnitPair) {
    int differ = 0;
    const char16_t probe[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800, 0xDBFF,
                              0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF};
    for (char16_t a : probe)
        for (char16_t b : probe)
            for (char16_t c : probe) {
                std::u16string s{a, b, c};
                std::string ours = u16_to_utf8_string(s.data(), s.size());
                if (ours != windows_encode(s) && ++differ <= 20) ADD_FAILURE() << hex(s);
            }
    EXPECT_EQ(differ, 0);
}
#endif
