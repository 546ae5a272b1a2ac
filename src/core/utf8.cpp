#include "core/utf8.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace qob {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

#define QOB_UTF8_UNLIKELY(x) __builtin_expect(!!(x), 0)

// 16 bytes at a time while they are ASCII: written widened when `out` is
// given. Returns how many bytes were taken (a multiple of 16).
__attribute__((target("sse2"))) size_t ascii_run(const unsigned char* s, size_t n, char16_t* out) {
    size_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(v) != 0) break;
        if (out) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        }
        i += 16;
    }
    return i;
}

}  // namespace

size_t utf8_to_utf16(const char* in, size_t n, char16_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    size_t i = 0, o = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            size_t run = ascii_run(s + i, n - i, out ? out + o : nullptr);
            if (run) {
                i += run;
                o += run;
                continue;
            }
            if (out) out[o] = static_cast<char16_t>(c);
            ++o;
            ++i;
            continue;
        }
        // The lead byte fixes how many continuation bytes follow and the range
        // the first of them must lie in (which excludes overlong forms,
        // surrogates and values beyond U+10FFFF).
        int need;
        uint32_t cp;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            if (out) out[o] = kReplacement;
            ++o;
            ++i;
            continue;
        }
        if (QOB_UTF8_UNLIKELY(n - i - 1 < static_cast<size_t>(need))) {
            // A sequence the text is too short for ends the text: one
            // replacement for everything from its lead byte on.
            if (out) out[o] = kReplacement;
            ++o;
            break;
        }
        size_t j = i + 1;
        int got = 0;
        bool bad = false;
        while (got < need) {
            unsigned d = s[j];
            if ((d & 0xC0) != 0x80) break;   // not a continuation byte: it starts the next character
            cp = (cp << 6) | (d & 0x3F);
            ++j;
            ++got;
            // The first continuation byte is taken even when it lies outside
            // the lead byte's range; the replacement then covers both.
            if (got == 1 && (d < lo || d > hi)) {
                bad = true;
                break;
            }
        }
        i = j;
        if (bad || got < need) {
            if (out) out[o] = kReplacement;
            ++o;
        } else if (cp >= 0x10000) {
            if (out) {
                out[o] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[o + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            o += 2;
        } else {
            if (out) out[o] = static_cast<char16_t>(cp);
            ++o;
        }
    }
    return o;
}

size_t utf16_to_utf8(const char16_t* in, size_t n, char* out) {
    size_t o = 0;
    auto* d = reinterpret_cast<unsigned char*>(out);
    size_t i = 0;
    while (i < n) {
        uint32_t c = in[i];
        if (c < 0x80) {
            // Four ASCII units at a time.
            while (i + 4 <= n) {
                uint64_t w;
                std::memcpy(&w, in + i, sizeof w);
                if (w & 0xFF80FF80FF80FF80ull) break;
                if (d) {
                    d[o] = static_cast<unsigned char>(w);
                    d[o + 1] = static_cast<unsigned char>(w >> 16);
                    d[o + 2] = static_cast<unsigned char>(w >> 32);
                    d[o + 3] = static_cast<unsigned char>(w >> 48);
                }
                o += 4;
                i += 4;
            }
            if (i >= n) break;
            c = in[i];
            if (c < 0x80) {
                if (d) d[o] = static_cast<unsigned char>(c);
                ++o;
                ++i;
                continue;
            }
        }
        ++i;
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i < n && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (in[i] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;   // a surrogate without its partner
            }
        }
        if (c < 0x800) {
            if (d) {
                d[o] = static_cast<unsigned char>(0xC0 | (c >> 6));
                d[o + 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
            o += 2;
        } else if (c < 0x10000) {
            if (d) {
                d[o] = static_cast<unsigned char>(0xE0 | (c >> 12));
                d[o + 1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                d[o + 2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
            o += 3;
        } else {
            if (d) {
                d[o] = static_cast<unsigned char>(0xF0 | (c >> 18));
                d[o + 1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                d[o + 2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                d[o + 3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
            o += 4;
        }
    }
    return o;
}

std::u16string utf8_to_u16string(const char* in, size_t n) {
    std::u16string out(utf8_to_utf16(in, n, nullptr), u'\0');
    utf8_to_utf16(in, n, out.data());
    return out;
}

std::string u16_to_utf8_string(const char16_t* in, size_t n) {
    std::string out(utf16_to_utf8(in, n, nullptr), '\0');
    utf16_to_utf8(in, n, out.data());
    return out;
}

__attribute__((target("sse2"))) bool is_ascii(const char* in, size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    size_t i = 0;
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (_mm_movemask_epi8(acc) != 0) return false;
    for (; i < n; ++i)
        if (s[i] & 0x80) return false;
    return true;
}

__attribute__((target("sse2"))) void widen_bytes(const char* in, size_t n, char16_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    for (; i < n; ++i) out[i] = s[i];
}

}  // namespace qob
