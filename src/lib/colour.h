// Colour texts shared by the markup reader and the colour functions.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

// "#RRGGBB" (7 units) gives the colour reference 0x00BBGGRR, "#AARRGGBB"
// (9 units) the ARGB value as written, any other length 0. The first unit is
// not examined; the digits are read as one base-16 number up to the first
// unit that is no hexadecimal digit.
int32_t colour_text_value(const char16_t* text, size_t n);

// The system's colour for a negative colour value (index value AND 0xFF);
// other values unchanged.
int32_t system_colour(int32_t value);

}  // namespace qob
