/*
 * Converts text between UTF-8 bytes and UTF-16 units, and widens single bytes to units. The
 * decoding functions lead to one template, which either writes units or only counts them; the
 * encoder makes the same choice at run time by testing its output pointer. Both loops take ASCII
 * in blocks and handle other characters one at a time, and malformed input becomes replacement
 * characters rather than an error. The string-returning wrappers size their buffers from these
 * counts or bounds.
 */
#include "core/utf8.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace qob {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

#define QOB_UTF8_UNLIKELY(x) __builtin_expect(!!(x), 0)

// With Write false, out is never touched and only the count is made; sharing one loop keeps the
// count equal to what a writing pass stores. Reads stop at n, while avail serves only to judge
// whether the text can still hold a sequence. It must be at least n.
template <bool Write>
size_t decode(const unsigned char* s, size_t n, size_t avail, char16_t* out, bool* ended) {
    size_t i = 0, o = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            // ASCII eight bytes at a time, inline: between the non-ASCII
            // characters of ordinary text the runs are short.
            while (i + 8 <= n) {
                uint64_t w;
                std::memcpy(&w, s + i, sizeof w);
                // The mask picks the top bit of each byte, so one non-ASCII byte rejects the whole
                // block. Nothing is consumed then, and the byte loop below takes the ASCII bytes
                // in front of it.
                if (w & 0x8080808080808080ull) break;
                // Byte k of the text sits at bits 8k of w, which relies on a little-endian
                // machine.
                if (Write)
                    for (int k = 0; k < 8; ++k) out[o + k] = static_cast<char16_t>((w >> (8 * k)) & 0xFF);
                i += 8;
                o += 8;
            }
            while (i < n && s[i] < 0x80) {
                if (Write) out[o] = s[i];
                ++i;
                ++o;
            }
            continue;
        }
        // Well-formed two- and three-byte characters first, the common ones.
        if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            // C3 A9 gives (3 << 6) | 29 hex = U+00E9. Leads C0 and C1 are kept out because they
            // could only form overlong sequences.
            if (Write) out[o] = static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
            ++o;
            continue;
        }
        if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            uint32_t v = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
            // Overlong forms and surrogates fall through to the general path, which decides how
            // many bytes a replacement covers. E0 80 80 has v = 0 here and ends as two
            // replacements: one for E0 80, one for the last 80.
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                if (Write) out[o] = static_cast<char16_t>(v);
                i += 3;
                ++o;
                continue;
            }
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
            if (Write) out[o] = kReplacement;
            ++o;
            ++i;
            continue;
        }
        // The subtraction cannot wrap, since i < n <= avail. F0 9F 98 with avail 3 leaves 2 bytes
        // where 3 are needed, so the text ends here. Measuring against n instead would end the
        // text at a broken sequence that merely closes a line.
        if (QOB_UTF8_UNLIKELY(avail - i - 1 < static_cast<size_t>(need))) {
            // A sequence the text is too short for ends the text: one
            // replacement for everything from its lead byte on.
            if (Write) out[o] = kReplacement;
            ++o;
            if (ended) *ended = true;
            break;
        }
        size_t j = i + 1;
        int got = 0;
        bool bad = false;
        while (got < need && j < n) {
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
        // A byte that broke the sequence is not consumed: in C3 41 42, j stays at 41, so the
        // result is a replacement followed by A and B.
        i = j;
        if (bad || got < need) {
            if (Write) out[o] = kReplacement;
            ++o;
        } else if (cp >= 0x10000) {
            // U+1F600 less 10000 hex is F600; its upper ten bits, 3D, give D83D and its lower ten,
            // 200, give DE00. The limit on the byte after F4 keeps the first unit within DBFF.
            if (Write) {
                out[o] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[o + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            o += 2;
        } else {
            if (Write) out[o] = static_cast<char16_t>(cp);
            ++o;
        }
    }
    return o;
}

}  // namespace

size_t utf8_to_utf16(const char* in, size_t n, char16_t* out) { return utf8_to_utf16_within(in, n, n, out); }

// The flag is cleared before decoding, because decode only ever sets it to true. A null out
// selects the counting version.
size_t utf8_to_utf16_within(const char* in, size_t n, size_t avail, char16_t* out, bool* ended) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    if (ended) *ended = false;
    return out ? decode<true>(s, n, avail, out, ended) : decode<false>(s, n, avail, nullptr, ended);
}

// Each step that stores bytes is guarded by d, but o advances regardless, so a null out yields the
// exact size needed.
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
                // Bits 7 to 15 of each unit are tested, so four units pass only if all are below
                // 80 hex. The casts below then keep the low byte of each.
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
            // The block loop may have moved i, so the end is checked again and c reloaded; the new
            // unit may be non-ASCII and then continues below.
            if (i >= n) break;
            c = in[i];
            if (c < 0x80) {
                if (d) d[o] = static_cast<unsigned char>(c);
                ++o;
                ++i;
                continue;
            }
        }
        // Stepping past the unit first makes in[i] the possible partner of a surrogate.
        ++i;
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i < n && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
                // D83D DE00 gives 10000 + F400 + 200 = 1F600 hex. A high surrogate without a low
                // one consumes only itself, so the next unit is still examined on its own.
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
                // U+20AC splits into 2, 02 and 2C, giving E2 82 AC.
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
    // No byte makes more than one unit: one pass into room for n.
    std::u16string out(n, u'\0');
    // data() is not null even for an empty string, so this call always takes the writing path.
    out.resize(utf8_to_utf16(in, n, out.data()));
    return out;
}

std::string u16_to_utf8_string(const char16_t* in, size_t n) {
    // The first pass measures and the second fills, so the input must not change between them.
    std::string out(utf16_to_utf8(in, n, nullptr), '\0');
    utf16_to_utf8(in, n, out.data());
    return out;
}

// The attribute permits SSE2 instructions here whatever the build's baseline is. The output takes
// twice the input's space and must not overlap it, or units would overwrite bytes not yet read.
__attribute__((target("sse2"))) void widen_bytes(const char* in, size_t n, char16_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Interleaving with zero puts each byte in the low half of a unit, so E9 becomes 00E9
        // without sign extension.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    for (; i < n; ++i) out[i] = s[i];
}

}  // namespace qob
