/*
 * Expands a printf-style UTF-16 format into a string the caller supplies. format_text copies
 * literal runs, has parse_directive fill a Spec for each '%', takes the matching values in order
 * and hands them to the integer, real or string formatter. Those build ASCII digits in small stack
 * buffers and append them, with padding, through an Out that wraps the same string. Out only notes
 * that a text would be too long; format_text looks at that flag after each directive and cuts the
 * partial output off. The first error ends the run, and format_error_text can put it into words.
 */
#include "core/printf_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qob {

namespace {

// Digits beyond these add only zeros: a double's exact decimal expansion has
// at most 767 significant digits and 1074 decimals. Larger precisions are
// produced as that many digits plus zeros, so the scratch buffer stays small.
constexpr int kMaxFixedDecimals = 1100;
constexpr int kMaxSignificant = 800;
constexpr size_t kMaxLength = 0x7FFFFFFF;   // what an RtString's length can hold

// Room for n more units in `s`: within a 32-bit length and what the string
// type can hold at all (so an absurd width is refused, not thrown).
bool room(const std::u16string& s, uint64_t n) {
    // The size is compared with the limit before the subtraction, which could otherwise wrap round
    // to a huge allowance.
    size_t limit = s.max_size() < kMaxLength ? s.max_size() : kMaxLength;
    return s.size() <= limit && n <= limit - s.size();
}

// One parsed directive; the defaults describe a bare conversion such as "%d". Precision -1 has to
// stay distinct from 0: for reals none means 6 decimals, and an integer 0 with precision 0 prints
// no digits at all.
struct Spec {
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    int64_t width = 0;
    int64_t precision = -1;   // none
    int bits = 32;
    char16_t conv = 0;
};

// Appends to the caller's string. Once too_long is set it stays set, even if a later, shorter
// piece still fits, so the formatters need not check after each call; the text is then incomplete
// and format_text removes it.
struct Out {
    std::u16string& s;
    bool too_long = false;

    void ascii(const char* p, size_t n) {
        if (!room(s, n)) {
            too_long = true;
            return;
        }
        size_t at = s.size();
        s.resize(at + n);
        char16_t* d = &s[at];
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(p[i]);
    }
    // A count of zero or less writes nothing, which lets callers pass a computed padding without
    // testing it.
    void fill(int64_t n, char16_t c) {
        if (n <= 0) return;
        if (!room(s, static_cast<uint64_t>(n))) {
            too_long = true;
            return;
        }
        s.append(static_cast<size_t>(n), c);
    }
};

// Reads digits from p and leaves p on the first unit that is not one; no digits give 0. The value
// is held at kMaxLength + 1, so the next multiplication by ten cannot overflow however long the
// number is, and a width that large is still refused as too long.
int64_t saturating_digits(const char16_t*& p, const char16_t* end) {
    int64_t v = 0;
    while (p < end && *p >= u'0' && *p <= u'9') {
        v = v * 10 + (*p - u'0');
        if (v > static_cast<int64_t>(kMaxLength)) v = static_cast<int64_t>(kMaxLength) + 1;
        ++p;
    }
    return v;
}

// Writes `body` (sign and prefix first, then digits) padded to the width:
// spaces before it, zeros between prefix and digits, or spaces after it.
void pad_out(Out& o, const Spec& sp, const char* prefix, size_t np, const char* body, size_t nb, int64_t zeros,
             bool zero_pad) {
    // With "%#08x" and 255 the prefix "0x" and the body "ff" make len 4, so pad is 4 and the zeros
    // land after the prefix: 0x0000ff. With "%8.3d" and 7, zeros is 2 and len 3, so five spaces
    // come before 007.
    int64_t len = static_cast<int64_t>(np + nb) + zeros;
    int64_t pad = sp.width > len ? sp.width - len : 0;
    if (!sp.minus && !zero_pad) o.fill(pad, u' ');
    o.ascii(prefix, np);
    if (!sp.minus && zero_pad) o.fill(pad, u'0');
    o.fill(zeros, u'0');
    o.ascii(body, nb);
    if (sp.minus) o.fill(pad, u' ');
}

// Cuts the value to the directive's size, turns it into a magnitude plus prefix, and leaves the
// padding to pad_out. The cut wraps as a C cast does: "%hhd" with 300 prints 44, which is 300 -
// 256.
void format_integer(Out& o, const Spec& sp, int64_t raw) {
    char16_t c = sp.conv;
    bool is_signed = c == u'd' || c == u'i';
    uint64_t mag;
    bool negative = false;
    if (is_signed) {
        int64_t v = raw;
        switch (sp.bits) {
            case 8: v = static_cast<int8_t>(raw); break;
            case 16: v = static_cast<int16_t>(raw); break;
            case 32: v = static_cast<int32_t>(raw); break;
            default: break;
        }
        negative = v < 0;
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude no
        // int64_t can hold.
        mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
        uint64_t v = static_cast<uint64_t>(raw);
        switch (sp.bits) {
            case 8: v = static_cast<uint8_t>(raw); break;
            case 16: v = static_cast<uint16_t>(raw); break;
            case 32: v = static_cast<uint32_t>(raw); break;
            default: break;
        }
        mag = v;
    }
    int base = (c == u'x' || c == u'X' || c == u'p') ? 16 : c == u'o' ? 8 : 10;
    // The longest case is a 64-bit value in octal, 22 digits.
    char digits[24];
    size_t nd = 0;
    if (!(mag == 0 && sp.precision == 0)) {
        // 32-bit digits where the value allows: 64-bit division is a library
        // call on this target.
        char* e = mag <= 0xFFFFFFFFu
                      ? std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(mag), base).ptr
                      : std::to_chars(digits, digits + sizeof digits, mag, base).ptr;
        nd = static_cast<size_t>(e - digits);
        if (c == u'X')
            for (size_t i = 0; i < nd; ++i)
                if (digits[i] >= 'a') digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
    }
    // For integers the precision is a minimum number of digits; the missing ones are passed on as
    // a count, so a huge precision needs no buffer.
    int64_t zeros = sp.precision > static_cast<int64_t>(nd) ? sp.precision - static_cast<int64_t>(nd) : 0;
    char prefix[3];
    size_t np = 0;
    if (is_signed) {
        if (negative)
            prefix[np++] = '-';
        else if (sp.plus)
            prefix[np++] = '+';
        else if (sp.space)
            prefix[np++] = ' ';
    }
    if (c == u'p') {
        if (sp.plus)
            prefix[np++] = '+';
        else if (sp.space)
            prefix[np++] = ' ';
    }
    if (sp.hash || c == u'p') {
        // '#' makes an octal number start with 0 by adding one zero, unless the digits or the
        // precision already supply it: 8 becomes 010, 0 stays 0, and 0 with precision 0, which has
        // no digits, becomes 0.
        if (c == u'o' && zeros == 0 && (nd == 0 || digits[0] != '0')) zeros = 1;
        // Zero gets no 0x, so "%#x" with 0 prints just 0.
        if ((c == u'x' || c == u'X' || c == u'p') && mag != 0) {
            prefix[np++] = '0';
            prefix[np++] = c == u'X' ? 'X' : 'x';
        }
    }
    // The '0' flag gives way both to '-' and to an explicit precision.
    pad_out(o, sp, prefix, np, digits, nd, zeros, sp.zero && !sp.minus && sp.precision < 0);
}

// Decimal digits of q (any 64-bit value) with at most one 64-bit division.
size_t u64_digits(char* buf, uint64_t q) {
    if (q <= 0xFFFFFFFFu) return static_cast<size_t>(std::to_chars(buf, buf + 20, static_cast<uint32_t>(q)).ptr - buf);
    // Splits off the low nine digits, which fit 32 bits, and recurses on the rest. The low part
    // must be filled up to nine digits: 5000000042 gives high 5 and low 42, so k is 2 and seven
    // zeros go between them.
    uint64_t high = q / 1000000000u;
    uint32_t low = static_cast<uint32_t>(q - high * 1000000000u);
    size_t n = u64_digits(buf, high);
    char tmp[10];
    size_t k = static_cast<size_t>(std::to_chars(tmp, tmp + 10, low).ptr - tmp);
    std::memset(buf + n, '0', 9 - k);
    std::memcpy(buf + n + 9 - k, tmp, k);
    return n + 9;
}

// %.<decimals>f of a finite v >= 0 for 0 <= decimals <= 9 and v * 10^decimals
// below 2^63, by exact integer arithmetic: v = m * 2^e, and m * 10^decimals
// / 2^-e rounded half to even on its exact value (what to_chars does, several
// times faster). Returns 0 when the value is outside that range.
size_t fixed_digits_fast(char* buf, double v, int decimals) {
    static const uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};
    // The range of decimals is tested first because it indexes kPow10. 9.2e18 lies a little under
    // 2^63, so the scaled value fits q.
    if (decimals < 0 || decimals > 9 || !(v < 9.2e18 / kPow10[decimals])) return 0;
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    int biased = static_cast<int>(bits >> 52) & 0x7FF;
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    // A normal double has an implied top bit at position 52, added on the next line; a subnormal
    // (biased 0) has none and uses the fixed exponent -1074. For 1.5, biased is 1023, so e is -52
    // and m is 3 * 2^51.
    int e = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) m |= uint64_t{1} << 52;
    const uint32_t t = kPow10[decimals];
    uint64_t q;
    if (e >= 0) {
        // The shift loses nothing, since the range test above bounds the whole product.
        q = (m << e) * t;
    } else {
        // X = m * t in 96 bits (hi above the low 64), then X >> s rounded.
        unsigned sh = static_cast<unsigned>(-e);
        // m is multiplied in two 32-bit halves, as the full product can pass 64 bits. The upper
        // half's product straddles lo and hi, and lo < low reveals the carry out of the addition.
        uint64_t low = (m & 0xFFFFFFFFu) * t;
        uint64_t mid = (m >> 32) * t;
        uint64_t lo = low + (mid << 32);
        uint64_t hi = (mid >> 32) + (lo < low ? 1 : 0);
        auto bit = [&](unsigned k) -> uint64_t { return k < 64 ? (lo >> k) & 1 : k < 128 ? (hi >> (k - 64)) & 1 : 0; };
        auto below = [&](unsigned k) -> bool {   // any bit under k
            if (k == 0) return false;
            if (k < 64) return (lo & ((uint64_t{1} << k) - 1)) != 0;
            if (lo != 0) return true;
            return k - 64 >= 64 ? hi != 0 : (hi & ((uint64_t{1} << (k - 64)) - 1)) != 0;
        };
        // Shifting a 64-bit value by 64 or more is undefined in C++, hence the separate cases; sh
        // is at least 1 here, so 64 - sh is a valid shift too.
        q = sh < 64 ? (lo >> sh) | (hi << (64 - sh)) : sh < 128 ? hi >> (sh - 64) : 0;
        // The highest dropped bit says the remainder is at least a half; q goes up if anything
        // lies below that bit, or on an exact tie if q is odd. 0.125 with two decimals scales to
        // 12.5, a tie with q = 12, so it stays 12 and prints as 0.12.
        if (bit(sh - 1) && (below(sh - 1) || (q & 1))) ++q;
    }
    char d[24];
    size_t nd = u64_digits(d, q);
    size_t n = 0;
    if (decimals == 0) {
        std::memcpy(buf, d, nd);
        return nd;
    }
    // q holds the digits without a point. If there are no more of them than decimals, the whole
    // part is a written 0 and the loop below fills the gap: 0.05 with two decimals has q = 5, so
    // one zero goes in before the 5.
    size_t whole = nd > static_cast<size_t>(decimals) ? nd - decimals : 0;
    if (whole == 0) {
        buf[n++] = '0';
    } else {
        std::memcpy(buf, d, whole);
        n = whole;
    }
    buf[n++] = '.';
    for (size_t z = nd - whole; z < static_cast<size_t>(decimals); ++z) buf[n++] = '0';
    std::memcpy(buf + n, d + whole, nd - whole);
    return n + nd - whole;
}

// The digits of a finite, non-negative double as %f, %e or %g without the
// '#' flag would write them, into a buffer of at least 1500 chars. Returns
// the length; `extra` receives the zeros still to be written after the
// digits (%f) or before the exponent (%e) when the precision is beyond what
// a double can hold.
size_t real_digits(char* buf, double v, char16_t conv, int64_t precision, bool hash, int64_t& extra,
                   size_t& extra_at) {
    extra = 0;
    extra_at = 0;
    // The longest text is a fixed one: 309 digits before the point, the point and
    // kMaxFixedDecimals decimals make 1410 chars.
    char* end = buf + 1500;
    char c = static_cast<char>(conv | 0x20);   // lower case
    if (c == 'f') {
        int p = precision > kMaxFixedDecimals ? kMaxFixedDecimals : static_cast<int>(precision);
        size_t n = fixed_digits_fast(buf, v, p);
        // A length of 0 can only mean that the fast path declined, because any number it does
        // write has at least one digit.
        if (n == 0) n = static_cast<size_t>(std::to_chars(buf, end, v, std::chars_format::fixed, p).ptr - buf);
        extra = precision - p;
        extra_at = n;
        if (precision == 0 && hash) buf[n++] = '.';
        return n;
    }
    if (c == 'e') {
        int p = precision > kMaxSignificant ? kMaxSignificant : static_cast<int>(precision);
        size_t n = static_cast<size_t>(std::to_chars(buf, end, v, std::chars_format::scientific, p).ptr - buf);
        extra = precision - p;
        // Zeros beyond the capped precision belong to the mantissa, so the place to insert them is
        // the 'e' and not the end of the text.
        extra_at = static_cast<size_t>(static_cast<const char*>(std::memchr(buf, 'e', n)) - buf);
        if (precision == 0 && hash) {
            // Opens a gap after the single digit for the point that '#' demands: 5e+00 becomes
            // 5.e+00. The exponent moves by one, and extra_at has to follow it.
            std::memmove(buf + 2, buf + 1, n - 1);
            buf[1] = '.';
            ++n;
            ++extra_at;
        }
        return n;
    }
    // %g: precision 0 counts as 1.
    int64_t P = precision == 0 ? 1 : precision;
    if (!hash) {
        // Trailing zeros go, so digits beyond a double's are never written.
        int p = P > kMaxSignificant ? kMaxSignificant : static_cast<int>(P);
        return static_cast<size_t>(std::to_chars(buf, end, v, std::chars_format::general, p).ptr - buf);
    }
    // '#': the style rule of %g with every zero kept and the point always
    // written. X is the exponent of the value rounded to P digits.
    int pe = P - 1 > kMaxSignificant ? kMaxSignificant : static_cast<int>(P - 1);
    size_t n = static_cast<size_t>(std::to_chars(buf, end, v, std::chars_format::scientific, pe).ptr - buf);
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', n));
    int X = 0;
    // from_chars does not accept a leading '+', so it is stepped over; a '-' is left for it to
    // read.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), buf + n, X);
    // Fixed style is used while the exponent is at least -4 and below P. With P = 6, 100000 has X
    // = 5 and no decimals, giving "100000." with its point; 1000000 has X = 6 and becomes
    // 1.00000e+06. Taking X from the rounded text matters for 999999.9, which rounds up to an
    // exponent of 6.
    if (P > X && X >= -4) {
        int64_t decimals = P - 1 - X;
        int p = decimals > kMaxFixedDecimals ? kMaxFixedDecimals : static_cast<int>(decimals);
        n = static_cast<size_t>(std::to_chars(buf, end, v, std::chars_format::fixed, p).ptr - buf);
        extra = decimals - p;
        extra_at = n;
        if (decimals == 0) buf[n++] = '.';
        return n;
    }
    extra = P - 1 - pe;
    extra_at = static_cast<size_t>(e - buf);
    if (pe == 0) {
        std::memmove(buf + 2, buf + 1, n - 1);
        buf[1] = '.';
        ++n;
        ++extra_at;
    }
    return n;
}

// Handles the sign itself and passes on only the absolute value, so real_digits never meets a
// minus in front of the number.
void format_real(Out& o, const Spec& sp, double v) {
    bool upper = sp.conv == u'F' || sp.conv == u'E' || sp.conv == u'G';
    char prefix[1];
    size_t np = 0;
    // signbit, unlike a comparison with zero, also sees the sign of -0.0 and of a NaN.
    if (std::signbit(v))
        prefix[np++] = '-';
    else if (sp.plus)
        prefix[np++] = '+';
    else if (sp.space)
        prefix[np++] = ' ';
    if (!std::isfinite(v)) {
        const char* t = std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        // The '0' flag is dropped for these words: "%05f" with infinity gives two spaces and inf.
        pad_out(o, sp, prefix, np, t, 3, 0, false);
        return;
    }
    char buf[1536];
    int64_t extra;
    size_t extra_at;
    // buf is larger than the 1500 chars real_digits allows itself.
    size_t n = real_digits(buf, std::fabs(v), sp.conv, sp.precision < 0 ? 6 : sp.precision, sp.hash, extra, extra_at);
    if (upper)
        for (size_t i = 0; i < n; ++i)
            if (buf[i] == 'e') buf[i] = 'E';
    bool zero_pad = sp.zero && !sp.minus;
    if (extra == 0) {
        pad_out(o, sp, prefix, np, buf, n, 0, zero_pad);
        return;
    }
    // A precision beyond a double's digits: the zeros go inside the body.
    int64_t len = static_cast<int64_t>(np + n) + extra;
    // pad_out can put zeros only in front of a body, so this case lays the parts out itself.
    // "%.900e" yields 800 decimals in buf and extra = 100; those zeros go in at extra_at, ahead of
    // the exponent.
    int64_t pad = sp.width > len ? sp.width - len : 0;
    if (!sp.minus && !zero_pad) o.fill(pad, u' ');
    o.ascii(prefix, np);
    if (zero_pad) o.fill(pad, u'0');
    o.ascii(buf, extra_at);
    o.fill(extra, u'0');
    o.ascii(buf + extra_at, n - extra_at);
    if (sp.minus) o.fill(pad, u' ');
}

// The precision is the largest number of UTF-16 units taken from the text, and a precision of -1
// takes them all. The '0' flag has no effect here, as padding is done with spaces.
void format_string(Out& o, const Spec& sp, const char16_t* p, size_t n) {
    if (sp.precision >= 0 && static_cast<uint64_t>(sp.precision) < n) n = static_cast<size_t>(sp.precision);
    int64_t pad = sp.width > static_cast<int64_t>(n) ? sp.width - static_cast<int64_t>(n) : 0;
    if (!sp.minus) o.fill(pad, u' ');
    if (!room(o.s, n)) {
        o.too_long = true;
        return;
    }
    o.s.append(p, n);
    if (sp.minus) o.fill(pad, u' ');
}

bool is_integer_value(const FormatValue& v) { return v.kind == FormatValue::integer || v.kind == FormatValue::long_integer; }

// Reads the directive after its '%' up to and including the conversion
// letter; false when the format ends first.
bool parse_directive(const char16_t*& p, const char16_t* end, Spec& sp, bool& star_width, bool& star_precision) {
    // Flags may come in any order and may repeat; an apostrophe is accepted and ignored. Zeros in
    // front of a width are taken here as the '0' flag.
    for (; p < end; ++p) {
        char16_t c = *p;
        if (c == u'-')
            sp.minus = true;
        else if (c == u'+')
            sp.plus = true;
        else if (c == u' ')
            sp.space = true;
        else if (c == u'#')
            sp.hash = true;
        else if (c == u'0')
            sp.zero = true;
        else if (c != u'\'')
            break;
    }
    if (p < end && *p == u'*') {
        star_width = true;
        ++p;
    } else {
        sp.width = saturating_digits(p, end);
    }
    if (p < end && *p == u'.') {
        ++p;
        if (p < end && *p == u'*') {
            star_precision = true;
            ++p;
        } else {
            // A "." without digits after it gives precision 0, not the default.
            sp.precision = saturating_digits(p, end);
        }
    }
    if (p < end) {
        // The size prefix only sets how many bits format_integer keeps. A single l, z, t or I32
        // leaves the 32 bits of the default, while ll, L, q, j and I64 select 64.
        switch (*p) {
            case u'h':
                ++p;
                sp.bits = 16;
                if (p < end && *p == u'h') {
                    ++p;
                    sp.bits = 8;
                }
                break;
            case u'l':
                ++p;
                if (p < end && *p == u'l') {
                    ++p;
                    sp.bits = 64;
                }
                break;
            case u'L':
            case u'q':
            case u'j':
                ++p;
                sp.bits = 64;
                break;
            case u'z':
            case u't': ++p; break;
            case u'I':
                ++p;
                if (end - p >= 2 && p[0] == u'6' && p[1] == u'4') {
                    p += 2;
                    sp.bits = 64;
                } else if (end - p >= 2 && p[0] == u'3' && p[1] == u'2') {
                    p += 2;
                }
                break;
            default: break;
        }
    }
    if (p >= end) return false;
    // p stays on the conversion letter; format_text counts that letter in the error's length and
    // steps over it once the directive is written.
    sp.conv = *p;
    return true;
}

}  // namespace

// Appends to whatever out already holds. On an error the output of the earlier runs and directives
// stays in out, and the result gives the place in fmt and, for a value error, the index of the
// value. Values left over at the end are not an error.
FormatError format_text(std::u16string& out, const char16_t* fmt, size_t n, const FormatValue* values,
                        size_t count) {
    Out o{out};
    FormatError err;
    const char16_t* p = fmt;
    const char16_t* end = fmt + n;
    size_t next = 0;
    while (p < end) {
        const char16_t* run = p;
        while (p < end && *p != u'%') ++p;
        if (p > run) {
            if (!room(out, static_cast<uint64_t>(p - run))) {
                err.kind = FormatError::too_long;
                err.start = static_cast<size_t>(run - fmt);
                err.length = static_cast<size_t>(p - run);
                return err;
            }
            out.append(run, static_cast<size_t>(p - run));
        }
        if (p >= end) break;
        const char16_t* start = p++;
        // Remembers the length in front of this directive, the point to return to if its output
        // turns out too long.
        size_t before = out.size();
        Spec sp;
        bool star_width = false, star_precision = false;
        bool complete = parse_directive(p, end, sp, star_width, star_precision);
        err.start = static_cast<size_t>(start - fmt);
        // The error span is set before anything can fail, so each return below already carries the
        // directive from its '%' through its letter, or to the end of fmt if it is cut short.
        err.length = static_cast<size_t>((complete ? p + 1 : end) - start);
        if (!complete) {
            err.kind = FormatError::bad_directive;
            return err;
        }
        // The values this directive takes, in order: the * width, the *
        // precision, then its own.
        auto take = [&](char16_t wanted) -> const FormatValue* {
            if (next >= count) {
                err.kind = FormatError::missing_value;
                err.value = next;
                return nullptr;
            }
            const FormatValue* v = &values[next++];
            // Wanted 's' takes only text, 'r' any number including integers, and 'i' only the two
            // integer kinds. The index has already moved on, hence next - 1 in the error.
            bool ok = wanted == u's'   ? v->kind == FormatValue::text
                      : wanted == u'r' ? v->kind != FormatValue::text
                                       : is_integer_value(*v);
            if (!ok) {
                err.kind = FormatError::wrong_value;
                err.value = next - 1;
                err.wanted = wanted;
                return nullptr;
            }
            return v;
        };
        const FormatValue* v;
        if (star_width) {
            if (!(v = take(u'i'))) return err;
            // A negative width from a value means left alignment with its magnitude. Negating in
            // 64 bits keeps the smallest int32_t from overflowing.
            int64_t w = static_cast<int32_t>(v->i);
            if (w < 0) {
                sp.minus = true;
                w = -w;
            }
            sp.width = w;
        }
        if (star_precision) {
            if (!(v = take(u'i'))) return err;
            int64_t q = static_cast<int32_t>(v->i);
            // A negative precision from a value counts as none given.
            sp.precision = q < 0 ? -1 : q;
        }
        switch (sp.conv) {
            // "%%" takes no value of its own and ignores flags, width and precision, though a '*'
            // in it has already used one up.
            case u'%': out.push_back(u'%'); break;
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o':
                if (!(v = take(u'i'))) return err;
                format_integer(o, sp, v->i);
                break;
            case u'p':
                if (!(v = take(u'i'))) return err;
                // Only the low 32 bits count as the pointer. The precision is cleared so that it
                // cannot cut "(nil)" short.
                if (static_cast<uint32_t>(v->i) == 0) {
                    sp.precision = -1;
                    format_string(o, sp, u"(nil)", 5);
                } else {
                    sp.bits = 32;
                    format_integer(o, sp, v->i);
                }
                break;
            case u'c':
            case u'C': {
                if (!(v = take(u'i'))) return err;
                // One UTF-16 unit is written whatever its value, even 0, because the length is
                // passed along with it.
                char16_t unit = static_cast<char16_t>(v->i);
                sp.precision = -1;
                format_string(o, sp, &unit, 1);
                break;
            }
            case u's':
            case u'S':
                if (!(v = take(u's'))) return err;
                format_string(o, sp, v->s.p, v->s.n);
                break;
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
                if (!(v = take(u'r'))) return err;
                // An integer given to a real conversion is converted to double, so beyond 2^53 it
                // may be rounded.
                format_real(o, sp, v->kind == FormatValue::real ? v->d : static_cast<double>(v->i));
                break;
            default: err.kind = FormatError::bad_directive; return err;
        }
        if (o.too_long) {
            // Drops whatever part of this directive did fit, so out ends cleanly after the
            // previous one.
            out.resize(before);
            err.kind = FormatError::too_long;
            return err;
        }
        ++p;
    }
    return FormatError{};
}

// fmt must be the format the error came from, since start and length index into it. `given`
// describes the value that was passed, is used only for a wrong value, and may be null to leave
// that part out.
std::u16string format_error_text(const FormatError& e, const char16_t* fmt, const char16_t* given) {
    std::u16string t = e.kind == FormatError::bad_directive ? u"invalid directive '" : u"the directive '";
    t.append(fmt + e.start, e.length);
    t += u'\'';
    switch (e.kind) {
        case FormatError::missing_value: t += u" has no value"; break;
        case FormatError::wrong_value:
            t += e.wanted == u's' ? u" needs a string" : e.wanted == u'r' ? u" needs a number" : u" needs an integer";
            if (given) {
                t += u", not ";
                t += given;
            }
            break;
        case FormatError::bad_directive: break;
        case FormatError::too_long: t += u" makes the text too long"; break;
        case FormatError::none: break;
    }
    return t;
}

}  // namespace qob
