// The text loading path of the lists group on arbitrary bytes: the byte-order
// mark picks the decoding (UTF-16, UTF-8, the ANSI code page), then line
// splitting makes the items. Besides what the sanitizers catch, two
// properties are checked:
//  - UTF-8 decoded line by line (as the loader does) gives the items that
//    decoding the whole text first and then splitting it gives;
//  - the items' text saved as UTF-8 with a mark and loaded again gives the
//    same items when it holds no lone surrogate (which UTF-8 cannot carry).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "lib/lists/string_list.h"
#include "lib/lists/text_file.h"

namespace {

struct List {
    qob::CPointerList l{};
    ~List() { qob::string_list_clear(&l); }
};

std::vector<std::u16string> items(const qob::CPointerList& l) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < l.Count; ++i) {
        const qob::RtString& t = qob::string_item(&l, i)->text;
        out.emplace_back(t.chars(), static_cast<size_t>(t.len));
    }
    return out;
}

bool lone_surrogate(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) return true;
    }
    return false;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    List loaded;
    qob::string_list_load_bytes(&loaded.l, data, size);
    std::vector<std::u16string> got = items(loaded.l);

    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        std::u16string whole = qob::utf8_to_u16string(reinterpret_cast<const char*>(data) + 3, size - 3);
        List split;
        qob::string_list_set_text(&split.l, whole.data(), whole.size());
        check(items(split.l) == got);
    }

    std::u16string text = qob::string_list_text(&loaded.l);
    if (!lone_surrogate(text) && text.find(u'\0') == std::u16string::npos) {
        std::string bytes;
        check(qob::encode_text_file(text.data(), text.size(), 2, true, bytes));
        List again;
        qob::string_list_load_bytes(&again.l, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // An empty last item does not survive the join (a line break at the
        // very end gives none).
        std::vector<std::u16string> want = got;
        if (!want.empty() && want.back().empty()) want.pop_back();
        check(items(again.l) == want);
    }
    return 0;
}
