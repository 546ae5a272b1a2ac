// The JSON reader on arbitrary text (the input's bytes as UTF-16 units), then
// the writer and freeing. Besides what the sanitizers catch: the packed text
// of a parsed tree reads back into a tree whose packed text is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/json/json_tree.h"

using namespace qob::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    JsonValue* v = parse(text.data(), text.size());
    if (!v) return 0;
    std::u16string packed, lines;
    write(v, {2, 0, 0}, packed);
    write(v, {0, 0x22, 2}, lines);
    free_parsed(v);
    JsonValue* again = parse(packed.data(), packed.size());
    if (!again) std::abort();
    std::u16string packed2;
    write(again, {2, 0, 0}, packed2);
    free_parsed(again);
    if (packed2 != packed) std::abort();
    return 0;
}
