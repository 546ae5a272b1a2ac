/*
 * Turns the raw bytes of a text file into list items, and a text into file bytes. Loading picks a
 * decoding from the first bytes and hands the resulting text to the list's own setters, which
 * replace the items. Encoding is a separate path that fills the caller's string and shares no
 * state with loading.
 */
#include "lib/lists/text_file.h"

#include <cstring>

#include "core/utf8.h"
#include "lib/lists/string_list.h"
#include "platform/platform.h"

namespace qob {

void string_list_load_bytes(CPointerList* list, const uint8_t* bytes, size_t n) {
    if (n == 0) {
        string_list_clear(list);
        return;
    }
    // The length is tested before the bytes, so a one-byte file falls through to the code page.
    // With 7 bytes, units is (7 - 2) / 2 = 2.
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        size_t units = (n - 2) / 2;
        // Little-endian units on a little-endian machine: the bytes as they
        // are, copied only when they do not lie on a unit boundary.
        if (reinterpret_cast<uintptr_t>(bytes + 2) % alignof(char16_t) == 0) {
            string_list_set_text(list, reinterpret_cast<const char16_t*>(bytes + 2), units);
        } else {
            std::u16string text(units, u'\0');
            if (units) std::memcpy(text.data(), bytes + 2, units * sizeof(char16_t));
            string_list_set_text(list, text.data(), units);
        }
        return;
    }
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        string_list_set_utf8_text(list, reinterpret_cast<const char*>(bytes) + 3, n - 3);
        return;
    }
    std::u16string text = platform::acp_to_utf16(reinterpret_cast<const char*>(bytes), n);
    string_list_set_text(list, text.data(), text.size());
}

bool encode_text_file(const char16_t* text, size_t n, int32_t encoding, bool mark, std::string& out) {
    switch (encoding & 0xFF) {
        case 0: out = platform::utf16_to_acp(text, n); return true;
        case 2: {
            size_t head = mark ? 3 : 0;
            // This call, without a buffer, only yields the length; the one below writes into the
            // sized string after the mark.
            out.assign(head + utf16_to_utf8(text, n, nullptr), '\0');
            if (mark) out.replace(0, 3, "\xEF\xBB\xBF");
            utf16_to_utf8(text, n, out.data() + head);
            return true;
        }
        case 3: {
            size_t head = mark ? 2 : 0;
            out.assign(head + n * 2, '\0');
            if (mark) out.replace(0, 2, "\xFF\xFE");
            if (n) std::memcpy(out.data() + head, text, n * sizeof(char16_t));
            return true;
        }
        // Leaves out as the caller passed it.
        default: return false;
    }
}

}  // namespace qob
