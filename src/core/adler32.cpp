#include "core/adler32.h"

#include <emmintrin.h>

namespace qob {

namespace {

constexpr uint32_t kBase = 65521;
// The most bytes summed before the sums must be reduced: 255 n (n + 1) / 2 +
// (n + 1) (kBase - 1) stays below 2^32 (as in zlib), rounded down to whole
// blocks of sixteen.
constexpr size_t kMaxRun = 5552 / 16 * 16;

__attribute__((target("sse2"))) inline uint32_t lane_sum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

}  // namespace

__attribute__((target("sse2"))) uint32_t adler32_update(uint32_t adler, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    // Byte i of a block of sixteen adds (16 - i) times itself to b.
    const __m128i weights_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weights_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 16) {
        size_t run = n < kMaxRun ? n / 16 * 16 : kMaxRun;
        n -= run;
        // Lane sums: a's in va, the weighted bytes in vb, and in vprev the
        // value of a before each block (each adds 16 a to b).
        __m128i va = _mm_cvtsi32_si128(static_cast<int>(a));
        __m128i vb = _mm_cvtsi32_si128(static_cast<int>(b));
        __m128i vprev = zero;
        for (; run; run -= 16, p += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            vprev = _mm_add_epi32(vprev, va);
            va = _mm_add_epi32(va, _mm_sad_epu8(v, zero));
            vb = _mm_add_epi32(vb, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights_lo));
            vb = _mm_add_epi32(vb, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights_hi));
        }
        vb = _mm_add_epi32(vb, _mm_slli_epi32(vprev, 4));
        a = lane_sum(va) % kBase;
        b = lane_sum(vb) % kBase;
    }
    for (; n; --n, ++p) {
        a += *p;
        b += a;
    }
    return ((b % kBase) << 16) | (a % kBase);
}

}  // namespace qob
