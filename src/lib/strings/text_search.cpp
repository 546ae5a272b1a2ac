// Substring search over UTF-16, eight units a step: a position is a
// candidate when both the needle's first and last units are there (SSE2
// compares eight starts at once), and only candidates are compared whole.
#include <emmintrin.h>

#include <cstring>

#include "lib/strings/cells.h"

namespace qob {

namespace {

__attribute__((target("sse2"))) inline __m128i fold_block(__m128i a) {
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(a, _mm_set1_epi16('A' - 1)), _mm_cmplt_epi16(a, _mm_set1_epi16('Z' + 1)));
    return _mm_add_epi16(a, _mm_and_si128(upper, _mm_set1_epi16(32)));
}

template <bool Fold>
bool same_units(const char16_t* a, const char16_t* b, size_t n) {
    if (!Fold) return std::memcmp(a, b, n * sizeof(char16_t)) == 0;
    for (size_t i = 0; i < n; ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return true;
}

// The candidates among the eight starts at p: bit 2k set when the unit at
// p + k is `first` and the one at p + k + m - 1 is `last`.
template <bool Fold>
__attribute__((target("sse2"))) inline unsigned candidates(const char16_t* p, size_t m, __m128i first, __m128i last) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
    if constexpr (Fold) return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi16(fold_block(a), first), _mm_cmpeq_epi16(fold_block(b), last))));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, last))));
}

template <bool Fold>
__attribute__((target("sse2"))) size_t find_impl(const char16_t* t, size_t n, const char16_t* w, size_t m,
                                                  size_t from) {
    if (m == 0) return from <= n ? from : npos;
    if (m > n || from > n - m) return npos;
    const char16_t first = Fold ? fold_ascii(w[0]) : w[0];
    const char16_t last = Fold ? fold_ascii(w[m - 1]) : w[m - 1];
    const size_t limit = n - m;   // the last possible start
    size_t i = from;
    const __m128i vf = _mm_set1_epi16(static_cast<short>(first));
    const __m128i vl = _mm_set1_epi16(static_cast<short>(last));
    auto verify = [&](size_t at) { return m <= 2 || same_units<Fold>(t + at + 1, w + 1, m - 2); };
    // Sixteen starts at a time while all of them are possible (the blocks
    // at i + m - 1 then end at or before the text's last unit), eight for
    // the rest, then one by one.
    for (; i + 15 <= limit; i += 16) {
        unsigned lo = candidates<Fold>(t + i, m, vf, vl);
        unsigned hi = candidates<Fold>(t + i + 8, m, vf, vl);
        for (unsigned mask = lo | (hi << 16); mask; mask &= mask - 1) {
            size_t at = i + static_cast<unsigned>(__builtin_ctz(mask)) / 2;
            if (verify(at)) return at;
            mask &= mask - 1;   // each unit is two bits of the mask
        }
    }
    for (; i + 7 <= limit; i += 8)
        for (unsigned mask = candidates<Fold>(t + i, m, vf, vl); mask; mask &= mask - 1) {
            size_t at = i + static_cast<unsigned>(__builtin_ctz(mask)) / 2;
            if (verify(at)) return at;
            mask &= mask - 1;
        }
    for (; i <= limit; ++i) {
        char16_t a = Fold ? fold_ascii(t[i]) : t[i];
        char16_t b = Fold ? fold_ascii(t[i + m - 1]) : t[i + m - 1];
        if (a == first && b == last && verify(i)) return i;
    }
    return npos;
}

}  // namespace

// Short copies inline, sixteen bytes a step (the last step overlapping the
// one before): a replacement copies a short piece per occurrence, and the
// Windows C library's memcpy costs more per call than such a piece.
__attribute__((target("sse2"))) void copy_units(char16_t* d, const char16_t* s, size_t n) {
    size_t bytes = n * sizeof(char16_t);
    if (bytes > 256) {
        std::memcpy(d, s, bytes);
        return;
    }
    auto* dp = reinterpret_cast<char*>(d);
    auto* sp = reinterpret_cast<const char*>(s);
    if (bytes >= 16) {
        size_t i = 0;
        for (; i + 16 <= bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + i)));
        if (i < bytes)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + bytes - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + bytes - 16)));
    } else if (bytes >= 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dp), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sp)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dp + bytes - 8),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sp + bytes - 8)));
    } else if (bytes >= 4) {
        uint32_t a, b;
        std::memcpy(&a, sp, 4);
        std::memcpy(&b, sp + bytes - 4, 4);
        std::memcpy(dp, &a, 4);
        std::memcpy(dp + bytes - 4, &b, 4);
    } else if (bytes == 2) {
        *d = *s;
    }
}

size_t find_text(const char16_t* text, size_t n, const char16_t* needle, size_t m, size_t from) {
    return find_impl<false>(text, n, needle, m, from);
}

size_t find_text_folded(const char16_t* text, size_t n, const char16_t* needle, size_t m, size_t from) {
    return find_impl<true>(text, n, needle, m, from);
}

}  // namespace qob
