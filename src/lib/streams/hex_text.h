// Bytes as hexadecimal text and back, for stream_to_hex_string and
// stream_from_hex_string.
//
// To text: two units per byte, high nibble first, digits 0-9 and A-F.
// From text: the units two at a time from the start, of each only its low 8
// bits; a pair is read as a base-16 number by the C library's text-to-long
// rules, which for two characters come to: leading blanks (space, TAB, LF,
// VT, FF, CR), then an optional sign, then hex digits up to the first other
// character; no digit gives 0; a NUL ends the text early. The byte is the
// low 8 bits of the number ("-1" gives FF). A text of odd length ends with a
// single character, read the same way. (n + 1) / 2 bytes in all.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

void bytes_to_hex(const uint8_t* in, size_t n, char16_t* out);   // out: 2n units
void hex_to_bytes(const char16_t* in, size_t n, uint8_t* out);   // out: (n + 1) / 2 bytes

}  // namespace qob
