// Numbers in text, over UTF-16: the conversions of the C locale, the same on
// every build and whatever the user's locale says ("." is the decimal point).
//
// Text to number. Each reads from the start of the text:
//   1. blanks are skipped (space, tab, line feed, vertical tab, form feed,
//      carriage return);
//   2. an optional sign;
//   3. the digits; the first unit that does not fit ends the number, and a
//      text without digits gives 0.
// A value beyond the result's range saturates: the largest or smallest value
// of the type (strtol's rule), and for a double ±infinity on overflow and ±0
// on underflow (strtod's).
//
//   text_to_int32, text_to_int64   decimal digits
//   hex_text_to_int32/_int64       hexadecimal digits after an optional 0x or 0X
//                                  (strtol with base 16)
//   text_to_double                 decimal digits with an optional "." and an
//                                  exponent (e or E, optional sign, digits), or
//                                  0x and hexadecimal digits with an optional "."
//                                  and a binary exponent (p); also "inf",
//                                  "infinity" and "nan" with an optional
//                                  "(chars)", in any letter case
// `used`, when given, receives the number of units read (0 when there was no
// number).
//
// Number to text:
//   shortest_double_text   the shortest text that reads back as the same double
//                          (std::to_chars): 0.1, 1e+20, 5e-324, -0, inf, nan
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qob {

int32_t text_to_int32(const char16_t* s, size_t n, size_t* used = nullptr);
int64_t text_to_int64(const char16_t* s, size_t n, size_t* used = nullptr);
int32_t hex_text_to_int32(const char16_t* s, size_t n, size_t* used = nullptr);
int64_t hex_text_to_int64(const char16_t* s, size_t n, size_t* used = nullptr);
double text_to_double(const char16_t* s, size_t n, size_t* used = nullptr);

// Writes at most kShortestDoubleChars units; returns how many.
constexpr size_t kShortestDoubleChars = 32;
size_t shortest_double_text(double v, char16_t* out);
void append_shortest_double(std::u16string& out, double v);

}  // namespace qob
