#include "lib/lists/text_file.h"

#include <cstring>

#include "core/utf8.h"
#include "platform/platform.h"

namespace qob {

std::u16string decode_text_file(const uint8_t* bytes, size_t n) {
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::u16string out((n - 2) / 2, u'\0');
        // Little-endian units on a little-endian machine: the bytes as they are.
        if (!out.empty()) std::memcpy(out.data(), bytes + 2, out.size() * sizeof(char16_t));
        return out;
    }
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return utf8_to_u16string(reinterpret_cast<const char*>(bytes) + 3, n - 3);
    return platform::acp_to_utf16(reinterpret_cast<const char*>(bytes), n);
}

bool encode_text_file(const char16_t* text, size_t n, int32_t encoding, bool mark, std::string& out) {
    switch (encoding & 0xFF) {
        case 0: out = platform::utf16_to_acp(text, n); return true;
        case 2: {
            size_t head = mark ? 3 : 0;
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
        default: return false;
    }
}

}  // namespace qob
