#include "core/number_text.h"

#include <emmintrin.h>

#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <type_traits>
#include <string>

namespace qob {

namespace {

bool is_blank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int digit_value(char16_t c, int base) {
    int d;
    if (c >= u'0' && c <= u'9')
        d = c - u'0';
    else if (c >= u'a' && c <= u'z')
        d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z')
        d = c - u'A' + 10;
    else
        return -1;
    return d < base ? d : -1;
}

// strtol's reading of an integer, saturating at the limits of T. The
// overflow test compares with the limit divided by the base once (strtol's
// cutoff), not a division per digit.
template <class T, unsigned Base>
T parse_integer(const char16_t* s, size_t n, size_t* used) {
    using U = std::make_unsigned_t<T>;
    // The common text, a few digits and nothing else, needs no overflow test.
    if (Base == 10 && n > 0 && n <= 9) {
        uint32_t acc = 0;
        size_t k = 0;
        for (; k < n; ++k) {
            uint32_t d = static_cast<uint32_t>(s[k]) - u'0';
            if (d > 9) break;
            acc = acc * 10 + d;
        }
        if (k == n) {
            if (used) *used = n;
            return static_cast<T>(acc);
        }
    }
    size_t i = 0;
    while (i < n && is_blank(s[i])) ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    if (Base == 16 && n - i >= 3 && s[i] == u'0' && (s[i + 1] | 0x20) == u'x' && digit_value(s[i + 2], 16) >= 0)
        i += 2;
    const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : std::numeric_limits<T>::max();
    const U cutoff = limit / Base;
    const unsigned cutlim = static_cast<unsigned>(limit % Base);
    U acc = 0;
    bool over = false;
    size_t first = i;
    for (; i < n; ++i) {
        unsigned d;
        if (Base == 10) {
            d = static_cast<unsigned>(s[i]) - u'0';
            if (d > 9) break;
        } else {
            int v = digit_value(s[i], 16);
            if (v < 0) break;
            d = static_cast<unsigned>(v);
        }
        if (acc > cutoff || (acc == cutoff && d > cutlim))
            over = true;
        else if (!over)
            acc = acc * Base + d;
    }
    if (used) *used = i > first ? i : 0;
    if (i == first) return 0;
    if (over) return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    return negative ? static_cast<T>(0 - acc) : static_cast<T>(acc);
}

// Whether a number from_chars found out of range is too large (true) or too
// small (false): the power of the base at its first significant digit plus
// its exponent is above or below zero.
bool overflows(const char* t, size_t n, bool hex) {
    size_t i = 0;
    long long e = 0;
    bool seen = false, point = false;
    for (; i < n; ++i) {
        char c = t[i];
        if (c == '.') {
            point = true;
            continue;
        }
        bool digit = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
        if (!digit) break;
        if (c != '0') seen = true;
        if (!point && seen) ++e;
        if (point && !seen) --e;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E' || t[i] == 'p' || t[i] == 'P')) {
        ++i;
        bool minus = i < n && t[i] == '-';
        if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
        long long x = 0;
        for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
            if (x < 100000000) x = x * 10 + (t[i] - '0');
        e += minus ? -x : x;
    }
    return e > 0;
}

// Clinger's fast path: a decimal number whose digits fit 53 bits and whose
// exponent is at most 22 either way is one exact multiplication or division
// by a power of ten, so the result is correctly rounded, provided the
// arithmetic is IEEE double and not x87 extended precision (hence SSE2 here).
// The 32-bit libstdc++ takes the same path in x87 arithmetic, and its
// from_chars then rounds some of these numbers wrongly (36815892614e13 one
// unit too high), so every number of this kind is read here. Returns false
// for anything else (more digits, larger exponents, hex, inf, nan), which
// from_chars then reads with integer arithmetic.
__attribute__((target("sse2"))) bool fast_decimal(const char16_t* s, size_t n, double& out,
                                                            size_t& used) {
    static const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    uint64_t m = 0;
    int digits = 0, e = 0;
    size_t i = 0;
    bool any = false;
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i, any = true) {
        if (m == 0 && s[i] == u'0') continue;   // leading zeros
        if (++digits > 19) return false;
        m = m * 10 + (s[i] - u'0');
    }
    if (i < n && s[i] == u'.') {
        ++i;
        for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i, any = true) {
            if (m == 0 && s[i] == u'0') {
                --e;
                continue;
            }
            if (++digits > 19) return false;
            m = m * 10 + (s[i] - u'0');
            --e;
        }
    }
    if (!any) return false;
    if (i < n && (s[i] | 0x20) == u'e') {
        size_t j = i + 1;
        bool minus = j < n && s[j] == u'-';
        if (j < n && (s[j] == u'-' || s[j] == u'+')) ++j;
        if (j < n && s[j] >= u'0' && s[j] <= u'9') {
            int x = 0;
            for (; j < n && s[j] >= u'0' && s[j] <= u'9'; ++j)
                if (x < 10000) x = x * 10 + (s[j] - u'0');
            e += minus ? -x : x;
            i = j;
        }
    }
    if (i < n && ((s[i] | 0x20) == u'x' || (s[i] | 0x20) == u'n' || (s[i] | 0x20) == u'i')) return false;
    if (m > (uint64_t{1} << 53) || e < -22) return false;
    // Beyond 10^22 the digits may take some of the power while they stay
    // exact (1e30 is 10^8 * 10^22).
    for (; e > 22; --e) {
        if (m > (uint64_t{1} << 53) / 10) return false;
        m *= 10;
    }
    // The one operation in an SSE2 register: IEEE double, whatever the
    // compiler does with double expressions on this target.
    __m128d v = _mm_set_sd(static_cast<double>(m));
    __m128d p = _mm_set_sd(kPow10[e < 0 ? -e : e]);
    out = _mm_cvtsd_f64(e < 0 ? _mm_div_sd(v, p) : _mm_mul_sd(v, p));
    used = i;
    return true;
}

}  // namespace

int32_t text_to_int32(const char16_t* s, size_t n, size_t* used) { return parse_integer<int32_t, 10>(s, n, used); }
int64_t text_to_int64(const char16_t* s, size_t n, size_t* used) { return parse_integer<int64_t, 10>(s, n, used); }
int32_t hex_text_to_int32(const char16_t* s, size_t n, size_t* used) { return parse_integer<int32_t, 16>(s, n, used); }
int64_t hex_text_to_int64(const char16_t* s, size_t n, size_t* used) { return parse_integer<int64_t, 16>(s, n, used); }

double text_to_double(const char16_t* s, size_t n, size_t* used) {
    size_t i = 0;
    while (i < n && is_blank(s[i])) ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    if (used) *used = 0;
    if (i >= n || s[i] == u'+' || s[i] == u'-') return 0.0;
    double quick;
    size_t quick_used;
    if (fast_decimal(s + i, n - i, quick, quick_used)) {
        if (used) *used = i + quick_used;
        return negative ? -quick : quick;
    }
    // The number is ASCII: copy the units that can belong to it, so that
    // from_chars finds where it ends.
    char small[64];
    std::string big;
    size_t m = 0;
    while (i + m < n && s[i + m] > u' ' && s[i + m] < 0x7F) ++m;
    char* t = small;
    if (m > sizeof small) {
        big.resize(m);
        t = big.data();
    }
    for (size_t k = 0; k < m; ++k) t[k] = static_cast<char>(s[i + k]);

    double v = 0.0;
    size_t consumed = 0;
    bool hex = m >= 2 && t[0] == '0' && (t[1] | 0x20) == 'x';
    std::from_chars_result r{t, std::errc::invalid_argument};
    if (hex) {
        r = std::from_chars(t + 2, t + m, v, std::chars_format::hex);
        if (r.ptr == t + 2) {
            // "0x" without hexadecimal digits is the number 0 followed by x.
            hex = false;
            r = std::from_chars(t, t + 1, v);
        }
    } else {
        r = std::from_chars(t, t + m, v);
    }
    consumed = static_cast<size_t>(r.ptr - t);
    if (r.ec == std::errc::invalid_argument || consumed == 0) return 0.0;
    if (r.ec == std::errc::result_out_of_range)
        v = overflows(t + (hex ? 2 : 0), consumed - (hex ? 2 : 0), hex) ? std::numeric_limits<double>::infinity() : 0.0;
    if (used) *used = i + consumed;
    return negative ? -v : v;
}

size_t shortest_double_text(double v, char16_t* out) {
    char buf[kShortestDoubleChars];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    size_t n = static_cast<size_t>(r.ptr - buf);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(buf[i]);
    return n;
}

void append_shortest_double(std::u16string& out, double v) {
    char16_t buf[kShortestDoubleChars];
    out.append(buf, shortest_double_text(v, buf));
}

}  // namespace qob
