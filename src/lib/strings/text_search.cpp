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
    // Eight starts i..i+7 at a time while all of them are possible; the
    // block at i + m - 1 then ends at or before the text's last unit.
    while (i + 7 <= limit) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
        if (Fold) {
            a = fold_block(a);
            b = fold_block(b);
        }
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, vf), _mm_cmpeq_epi16(b, vl))));
        while (mask) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            size_t at = i + bit / 2;
            if (m <= 2 || same_units<Fold>(t + at + 1, w + 1, m - 2)) return at;
            mask &= ~(3u << bit);
        }
        i += 8;
    }
    for (; i <= limit; ++i) {
        char16_t a = Fold ? fold_ascii(t[i]) : t[i];
        char16_t b = Fold ? fold_ascii(t[i + m - 1]) : t[i + m - 1];
        if (a == first && b == last && (m <= 2 || same_units<Fold>(t + i + 1, w + 1, m - 2))) return i;
    }
    return npos;
}

}  // namespace

size_t find_text(const char16_t* text, size_t n, const char16_t* needle, size_t m, size_t from) {
    return find_impl<false>(text, n, needle, m, from);
}

size_t find_text_folded(const char16_t* text, size_t n, const char16_t* needle, size_t m, size_t from) {
    return find_impl<true>(text, n, needle, m, from);
}

}  // namespace qob
