#include "lib/streams/hex_text.h"

#include <emmintrin.h>

namespace qob {

namespace {

// Value of a hex digit by its low 8 bits, or 0xFF.
struct DigitTable {
    uint8_t v[256];
    constexpr DigitTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = 0xFF;
        for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 6; ++i) {
            v['a' + i] = static_cast<uint8_t>(10 + i);
            v['A' + i] = static_cast<uint8_t>(10 + i);
        }
    }
};
constexpr DigitTable kDigit;

bool blank(unsigned c) { return c == ' ' || (c >= 9 && c <= 13); }

// One or two characters by the text-to-long rules (see hex_text.h).
uint8_t read_pair(const unsigned* c, size_t k) {
    size_t i = 0;
    while (i < k && blank(c[i])) ++i;
    bool negative = false;
    if (i < k && (c[i] == '+' || c[i] == '-')) negative = c[i++] == '-';
    unsigned value = 0;
    for (; i < k && kDigit.v[c[i]] < 16; ++i) value = value * 16 + kDigit.v[c[i]];
    return static_cast<uint8_t>(negative ? 0u - value : value);
}

uint8_t slow_pair(const char16_t* in, size_t k) {
    unsigned c[2];
    size_t m = 0;
    for (; m < k; ++m) {
        c[m] = in[m] & 0xFF;
        if (c[m] == 0) break;   // a NUL ends the text the rules read
    }
    return read_pair(c, m);
}

}  // namespace

__attribute__((target("sse2"))) void bytes_to_hex(const uint8_t* in, size_t n, char16_t* out) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t i = 0;
    const __m128i low4 = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), seven = _mm_set1_epi8(7),
                  zero_char = _mm_set1_epi8('0'), zero = _mm_setzero_si128();
#define QOB_HEX_ASCII(x) _mm_add_epi8(_mm_add_epi8((x), zero_char), _mm_and_si128(_mm_cmpgt_epi8((x), nine), seven))
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
        __m128i lo = _mm_and_si128(v, low4);
        __m128i a = _mm_unpacklo_epi8(hi, lo);   // bytes 0..7, high nibble first
        __m128i b = _mm_unpackhi_epi8(hi, lo);   // bytes 8..15
        a = QOB_HEX_ASCII(a);
        b = QOB_HEX_ASCII(b);
        auto* o = reinterpret_cast<__m128i*>(out + 2 * i);
        _mm_storeu_si128(o, _mm_unpacklo_epi8(a, zero));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(b, zero));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(b, zero));
    }
#undef QOB_HEX_ASCII
    for (; i < n; ++i) {
        out[2 * i] = static_cast<char16_t>(kHex[in[i] >> 4]);
        out[2 * i + 1] = static_cast<char16_t>(kHex[in[i] & 15]);
    }
}

// Sixteen units to eight bytes while all sixteen are hex digits (by their
// low 8 bits); returns the pairs done.
__attribute__((target("sse2"))) size_t hex_blocks(const char16_t* in, size_t pairs, uint8_t* out) {
    const __m128i low8 = _mm_set1_epi16(0x00FF), case_bit = _mm_set1_epi8(0x20);
    const __m128i below0 = _mm_set1_epi8('0' - 1), above9 = _mm_set1_epi8('9' + 1);
    const __m128i below_a = _mm_set1_epi8('a' - 1), above_f = _mm_set1_epi8('f' + 1);
    const __m128i zero_char = _mm_set1_epi8('0'), a_less_10 = _mm_set1_epi8('a' - 10);
    size_t p = 0;
    for (; p + 8 <= pairs; p += 8) {
        __m128i u0 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * p)), low8);
        __m128i u1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * p + 8)), low8);
        __m128i c = _mm_packus_epi16(u0, u1);   // the sixteen characters as bytes
        // Signed compares: bytes of 0x80 and up are negative and fail both ranges.
        __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, below0), _mm_cmpgt_epi8(above9, c));
        __m128i lower = _mm_or_si128(c, case_bit);
        __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, below_a), _mm_cmpgt_epi8(above_f, lower));
        if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) break;
        __m128i v = _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, zero_char)),
                                 _mm_and_si128(letter, _mm_sub_epi8(lower, a_less_10)));
        // Each 16-bit lane holds a pair, high digit in its low byte.
        __m128i pair = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, low8), 4), _mm_srli_epi16(v, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + p), _mm_packus_epi16(pair, pair));
    }
    return p;
}

void hex_to_bytes(const char16_t* in, size_t n, uint8_t* out) {
    size_t pairs = n / 2;
    size_t p = 0;
    while (p < pairs) {
        p += hex_blocks(in + 2 * p, pairs - p, out + p);
        if (p >= pairs) break;
        // A block holding something else: its pairs one by one.
        size_t stop = p + 8 < pairs ? p + 8 : pairs;
        for (; p < stop; ++p) {
            unsigned a = kDigit.v[in[2 * p] & 0xFF], b = kDigit.v[in[2 * p + 1] & 0xFF];
            out[p] = (a | b) < 16 ? static_cast<uint8_t>(a << 4 | b) : slow_pair(in + 2 * p, 2);
        }
    }
    if (n & 1) out[pairs] = slow_pair(in + n - 1, 1);
}

}  // namespace qob
