// UTF-8 <-> UTF-16, the one converter of the runtime (the loader's literals,
// the library's files, text handed to native code as UTF-8).
//
// Both directions follow what Windows' own converters do with flags 0, so the
// host build and qob.exe turn the same bytes into the same text:
//
// - Decoding: a byte that can begin nothing (80..BF alone, C0, C1, F5..FF)
//   is one U+FFFD. A lead byte takes the continuation bytes that follow it;
//   the first one is taken even when it lies outside the lead's range (an
//   overlong form, a surrogate, a value beyond U+10FFFF), and then the two
//   are one U+FFFD. A byte that is no continuation byte ends a short
//   sequence (one U+FFFD) and begins the next character. A sequence that the
//   text is too short to hold ends the text: one U+FFFD, and the bytes after
//   its lead are dropped (so E0 41 at the very end is one U+FFFD). Valid
//   supplementary characters become surrogate pairs; U+0000 stays U+0000.
//   These are the rules of the system converter the win tree runs on (Wine
//   8), found by comparing every short sequence with it.
// - Encoding writes a pair as one four-byte sequence and a surrogate without
//   its partner as U+FFFD (EF BF BD).
//
// tests/unit/core_utf8_test.cpp holds the table of invalid sequences; on the
// win tree the same test compares every case with MultiByteToWideChar.
#pragma once
#include <cstddef>
#include <string>

namespace qob {

// Code units the bytes decode to; with `out`, also written there (out must
// have room for that many: at most n).
size_t utf8_to_utf16(const char* in, size_t n, char16_t* out);
// The same for the first n of `avail` bytes (a line of a longer text):
// whether a sequence is too short for the text is judged by all `avail`,
// and a byte at in[n] (when n < avail) must be no continuation byte (a line
// break). Decoding a text line by line so gives the units the whole gives,
// provided the caller stops at a line that `ended` says ended the text (a
// sequence too short for it, whose replacement is the text's last unit).
size_t utf8_to_utf16_within(const char* in, size_t n, size_t avail, char16_t* out, bool* ended = nullptr);
// Bytes the code units encode to; with `out`, also written (at most 3 per unit).
size_t utf16_to_utf8(const char16_t* in, size_t n, char* out);

std::u16string utf8_to_u16string(const char* in, size_t n);
std::string u16_to_utf8_string(const char16_t* in, size_t n);

// Each byte as the code unit of the same value (ASCII, Latin-1).
void widen_bytes(const char* in, size_t n, char16_t* out);

}  // namespace qob
