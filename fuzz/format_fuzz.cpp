// Feeds arbitrary text to the formatter and the number readers, which take
// format strings and numbers from scripts: the bytes are read as one format
// (in UTF-16 units, widths and precisions capped by the formatter's own
// limit) with a fixed set of values of every kind, and as numbers of every
// reader. ASan and UBSan watch; the results must also be consistent (a
// number's length within the text).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/number_text.h"
#include "core/printf_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // ASCII bytes as units too, so that directives are easy to reach.
    std::u16string ascii(data, data + size);
    const char16_t word[] = u"word";
    const qob::FormatValue values[] = {
        qob::FormatValue::of_int(-7),         qob::FormatValue::of_long(1LL << 40), qob::FormatValue::of_double(3.25),
        qob::FormatValue::of_text(word, 4),   qob::FormatValue::of_int(12),         qob::FormatValue::of_double(-1e300),
        qob::FormatValue::of_int(0),          qob::FormatValue::of_text(word, 0),
    };
    for (const std::u16string* t : {&text, &ascii}) {
        std::u16string out;
        // Widths and precisions are the format's: a run of seven digits asks
        // for megabytes of output, which tells the fuzzer nothing new.
        size_t run = 0, longest = 0;
        for (char16_t c : *t) longest = std::max(longest, run = (c >= u'0' && c <= u'9') ? run + 1 : 0);
        if (t->size() < 64 && longest < 7) {
            qob::FormatError e = qob::format_text(out, t->data(), t->size(), values, 8);
            if (e) {
                if (e.start + e.length > t->size()) std::abort();
                (void)qob::format_error_text(e, t->data(), u"int");
            }
        }
        size_t used = 0;
        qob::text_to_int32(t->data(), t->size(), &used);
        if (used > t->size()) std::abort();
        qob::text_to_int64(t->data(), t->size(), &used);
        qob::hex_text_to_int32(t->data(), t->size(), &used);
        qob::hex_text_to_int64(t->data(), t->size(), &used);
        if (used > t->size()) std::abort();
        qob::text_to_double(t->data(), t->size(), &used);
        if (used > t->size()) std::abort();
    }
    return 0;
}
