// printf-style formatting over UTF-16, with the same text on every build.
//
// The directives are the C library's, spelled as its printf on Linux (glibc)
// spells them: two-digit exponents ("1e+20"), "inf" and "nan", correctly
// rounded decimal output. The Windows C library differs on all three, and
// its wide printf reads "%s" as a narrow string, so the runtime formats with
// this one everywhere (Format, FormatFloat, the date, JSON and markup texts).
//
//   %[flags][width][.precision][size]conversion
//   flags       - left-justify, + sign, space sign, # alternate form, 0 zero-pad,
//               ' grouping (none in the C locale: accepted, no effect)
//   width       digits or * (taken from the next value; negative means -)
//   precision   . then digits or * (a negative * value means none)
//   size        hh 8 bits, h 16, l z t I I32 32 (the default), ll L q j I64 64
//   conversion  d i u x X o c C p s S f F e E g G %
//
// Each directive (and each *) takes the next value. Values are typed, so a
// directive never reads garbage:
//   d i u x X o c C p   an integer value, converted to the directive's size as a
//                       C cast would (a long under %d gives its low 32 bits, an
//                       int under %lld is sign-extended); %c and %C write the
//                       low 16 bits as one UTF-16 unit; %p writes 0x and the
//                       hexadecimal address, "(nil)" for 0
//   f F e E g G         a real value, or an integer converted to double
//   s S                 a text value (UTF-16; the precision counts code units)
// A directive without a value left, a value of the wrong kind and an unknown
// or unfinished directive stop the formatting with an error that names the
// directive. Values left over are ignored, as in C.
//
// There is no size limit: the output grows as needed; only a text whose
// length no 32-bit count can hold is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qob {

struct FormatValue {
    enum Kind : uint8_t { integer, long_integer, real, text };
    Kind kind;
    union {
        int64_t i;   // integer (sign-extended from 32 bits) and long_integer
        double d;
        struct {
            const char16_t* p;
            size_t n;
        } s;
    };

    static FormatValue of_int(int32_t v) {
        FormatValue f;
        f.kind = integer;
        f.i = v;
        return f;
    }
    static FormatValue of_long(int64_t v) {
        FormatValue f;
        f.kind = long_integer;
        f.i = v;
        return f;
    }
    static FormatValue of_double(double v) {
        FormatValue f;
        f.kind = real;
        f.d = v;
        return f;
    }
    static FormatValue of_text(const char16_t* p, size_t n) {
        FormatValue f;
        f.kind = text;
        f.s.p = p;
        f.s.n = n;
        return f;
    }
};

struct FormatError {
    enum Kind : uint8_t {
        none,
        missing_value,   // the directive has no value left
        wrong_value,     // the value is not of the kind the directive needs
        bad_directive,   // unknown conversion, or the format ends inside a directive
        too_long,        // the text would not fit a 32-bit length
    };
    Kind kind = none;
    size_t start = 0, length = 0;   // the directive, from its % (units of the format)
    size_t value = 0;               // index of the value concerned (missing_value, wrong_value)
    char16_t wanted = 0;            // 'i' integer, 'r' real, 's' text (wrong_value)

    explicit operator bool() const { return kind != none; }
};

// Appends the formatted text to `out`. On an error `out` holds the text up to
// the failing directive and the error says which directive failed.
FormatError format_text(std::u16string& out, const char16_t* fmt, size_t n, const FormatValue* values,
                        size_t count);

// The error as a phrase for a caller's message, naming the directive as it
// is written in the format, e.g. `the directive '%5s' needs a string, not int`.
// `given` names the type of the offending value (for wrong_value).
std::u16string format_error_text(const FormatError& e, const char16_t* fmt, const char16_t* given);

}  // namespace qob
