// The bytes of a string-list file and its items.
//
// Reading, by the first bytes:
//   FF FE ...      UTF-16 little-endian after the mark; (size - 2) / 2 units
//                  (an odd last byte is ignored)
//   EF BB BF ...   UTF-8 after the mark (core/utf8.h)
//   anything else  the system ANSI code page (platform/platform.h); a file
//                  without a mark is never taken as UTF-8
// Writing, by the low 8 bits of the encoding (the package's CEncoding):
//   0  None     the text in the ANSI code page; never a mark
//   2  UTF8     EF BB BF when asked, then UTF-8
//   3  Unicode  FF FE when asked, then the UTF-16 units little-endian
//   1  UTF7 and every other value: no bytes at all (encode_text_file is false)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pointer_list.h"

namespace qob {

// Replaces the items of the string list with the lines of the bytes' text
// (none for no bytes), as string_list_set_text does; on failure
// (std::bad_alloc) the list is as it was.
void string_list_load_bytes(CPointerList* list, const uint8_t* bytes, size_t n);

// The file's bytes for the text; false for an encoding that has none.
bool encode_text_file(const char16_t* text, size_t n, int32_t encoding, bool mark, std::string& out);

}  // namespace qob
