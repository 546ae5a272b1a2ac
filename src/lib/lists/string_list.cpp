#include "lib/lists/string_list.h"

#include "core/heap.h"
#include "core/utf8.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace qob {

namespace {

// The first CR, LF or code unit 0 at or after p, or end; eight units a step.
__attribute__((target("sse2"))) const char16_t* find_line_break(const char16_t* p, const char16_t* end) {
    const __m128i cr = _mm_set1_epi16(13), lf = _mm_set1_epi16(10), zero = _mm_setzero_si128();
    while (end - p >= 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)), _mm_cmpeq_epi16(v, zero));
        int mask = _mm_movemask_epi8(hit);
        if (mask) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
        p += 8;
    }
    for (; p < end; ++p)
        if (*p == 13 || *p == 10 || *p == 0) return p;
    return end;
}

// The first CR, LF or 0 byte at or after p, or end, sixteen bytes a step;
// `high` tells whether a byte of 0x80 or more lies before it.
__attribute__((target("sse2"))) const uint8_t* find_byte_break(const uint8_t* p, const uint8_t* end, bool* high) {
    const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10), zero = _mm_setzero_si128();
    bool h = false;
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int stop = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, zero)));
        int top = _mm_movemask_epi8(v);
        if (stop) {
            int at = __builtin_ctz(static_cast<unsigned>(stop));
            *high = h || (top & ((1 << at) - 1)) != 0;
            return p + at;
        }
        h = h || top != 0;
        p += 16;
    }
    for (; p < end; ++p) {
        if (*p == 13 || *p == 10 || *p == 0) break;
        h = h || *p >= 0x80;
    }
    *high = h;
    return p;
}

// Items made into a list of their own first, so that a failure half-way
// leaves the list it was meant for as it was.
//
// The slot array is made once, for about as many items as the text has
// line breaks, and brought at the end to the capacity that appending the items
// one by one gives (so what scripts read is what the growth rule says; a
// long text is not copied from array to array as it grows).
struct FreshItems {
    CPointerList list{};
    ~FreshItems() { string_list_clear(&list); }
    void expect(size_t lines) {
        if (lines > 64 && lines < static_cast<size_t>(INT32_MAX)) list.set_capacity(rule_capacity(static_cast<int32_t>(lines)));
    }
    // The new items replace `target`'s (which are freed).
    void move_into(CPointerList* target) {
        int32_t cap = list.Count ? rule_capacity(list.Count) : 0;
        if (cap != list.Capacity) list.set_capacity(cap);
        string_list_clear(target);
        *target = list;
        list = CPointerList{};
    }
    static int32_t rule_capacity(int32_t count) {
        int32_t c = 0;
        while (c < count) c = CPointerList::grown_capacity(c);
        return c;
    }
};

// About the number of line breaks in the text, for the first size of the
// slot array: the count of CRs or of LFs, whichever is larger.
__attribute__((target("sse2"))) size_t estimate_breaks(const uint8_t* p, size_t n) {
    const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10);
    size_t crs = 0, lfs = 0, i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        crs += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))));
        lfs += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))));
    }
    for (; i < n; ++i) {
        crs += p[i] == 13;
        lfs += p[i] == 10;
    }
    return crs > lfs ? crs : lfs;
}

__attribute__((target("sse2"))) size_t estimate_breaks(const char16_t* p, size_t n) {
    const __m128i cr = _mm_set1_epi16(13), lf = _mm_set1_epi16(10);
    size_t crs = 0, lfs = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        crs += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, cr))))) / 2;
        lfs += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, lf))))) / 2;
    }
    for (; i < n; ++i) {
        crs += p[i] == 13;
        lfs += p[i] == 10;
    }
    return crs > lfs ? crs : lfs;
}

}  // namespace

StringItem* string_item_space(size_t n, char16_t** units, void* object) {
    auto* item = static_cast<StringItem*>(heap::alloc(sizeof(StringItem)));
    item->text = RtString{};
    item->object = object;
    try {
        *units = item->text.assign_space(n);
    } catch (...) {
        heap::free(item, sizeof(StringItem));
        throw;
    }
    return item;
}

StringItem* string_item_new(const char16_t* text, size_t n, void* object) {
    char16_t* units;
    StringItem* item = string_item_space(n, &units, object);
    if (n) std::memcpy(units, text, n * sizeof(char16_t));
    return item;
}

void string_item_free(StringItem* item) {
    if (!item) return;
    item->text.clear();
    heap::free(item, sizeof(StringItem));
}

void string_list_add_item(CPointerList* list, StringItem* item) {
    try {
        list->add(item);
    } catch (...) {
        string_item_free(item);
        throw;
    }
}

void string_list_add(CPointerList* list, const char16_t* text, size_t n, void* object) {
    string_list_add_item(list, string_item_new(text, n, object));
}

void string_list_insert(CPointerList* list, int32_t index, const char16_t* text, size_t n, void* object) {
    StringItem* item = string_item_new(text, n, object);
    try {
        list->insert(index, item);
    } catch (...) {
        string_item_free(item);
        throw;
    }
}

void string_list_delete(CPointerList* list, int32_t index) {
    StringItem* item = string_item(list, index);
    list->remove_at(index);
    string_item_free(item);
}

void string_list_clear(CPointerList* list) {
    for (int32_t i = 0; i < list->Count; ++i) string_item_free(string_item(list, i));
    list->clear();
}

namespace {
// first..last clamped to the list; false when the range is empty.
bool clamp_range(const CPointerList* list, int32_t& first, int32_t& last) {
    if (first < 0) first = 0;
    if (last > list->Count - 1) last = list->Count - 1;
    return first <= last;
}
}  // namespace

std::u16string string_list_text(const CPointerList* list, int32_t first, int32_t last) {
    std::u16string out;
    if (!clamp_range(list, first, last)) return out;
    size_t total = 0;
    for (int32_t i = first; i <= last; ++i) total += static_cast<size_t>(string_item(list, i)->text.len) + 2;
    out.resize(total - 2);
    char16_t* p = out.data();
    for (int32_t i = first; i <= last; ++i) {
        const RtString& t = string_item(list, i)->text;
        if (t.len) std::memcpy(p, t.data, static_cast<size_t>(t.len) * sizeof(char16_t));
        p += t.len;
        if (i < last) {
            p[0] = u'\r';
            p[1] = u'\n';
            p += 2;
        }
    }
    return out;
}

int64_t string_list_text_length(const CPointerList* list, int32_t first, int32_t last) {
    if (!clamp_range(list, first, last)) return 0;
    int64_t total = 0;
    for (int32_t i = first; i <= last; ++i) total += string_item(list, i)->text.len + 2;
    return total;
}

void string_list_set_text(CPointerList* list, const char16_t* text, size_t n) {
    FreshItems fresh;
    fresh.expect(estimate_breaks(text, n) + 1);
    const char16_t* p = text;
    const char16_t* end = text + n;
    while (p < end) {
        const char16_t* q = find_line_break(p, end);
        if (q < end && *q == 0) end = q;   // a code unit 0 ends the text
        if (q == end && p == q) break;
        string_list_add(&fresh.list, p, static_cast<size_t>(q - p));
        if (q == end) break;
        q += (*q == u'\r' && q + 1 < end && q[1] == u'\n') ? 2 : 1;
        p = q;
    }
    fresh.move_into(list);
}

void string_list_set_utf8_text(CPointerList* list, const char* text, size_t n) {
    FreshItems fresh;
    const auto* start = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* all_end = start + n;
    const uint8_t* end = all_end;
    const uint8_t* p = start;
    fresh.expect(estimate_breaks(start, n) + 1);
    std::u16string scratch(256, u'\0');
    while (p < end) {
        bool high = false;
        const uint8_t* q = find_byte_break(p, end, &high);
        if (q < end && *q == 0) end = q;   // a 0 byte is the unit 0, which ends the text
        if (q == end && p == q) break;
        size_t len = static_cast<size_t>(q - p);
        const char* line = reinterpret_cast<const char*>(p);
        char16_t* units;
        bool ended = false;
        StringItem* item;
        if (!high) {
            item = string_item_space(len, &units, nullptr);
            widen_bytes(line, len, units);
        } else {
            // Decoded once into room for len units (no byte makes more than
            // one), then copied; judged against the rest of the whole text,
            // so that the line decodes as it does within it.
            if (scratch.size() < len) scratch.resize(len);
            size_t count = utf8_to_utf16_within(line, len, static_cast<size_t>(all_end - p), scratch.data(), &ended);
            item = string_item_space(count, &units, nullptr);
            if (count) std::memcpy(units, scratch.data(), count * sizeof(char16_t));
        }
        string_list_add_item(&fresh.list, item);
        if (ended || q == end) break;
        q += (*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1;
        p = q;
    }
    fresh.move_into(list);
}

void string_list_append_split(CPointerList* list, const char16_t* text, size_t n, const char16_t* sep,
                              size_t sep_len) {
    const char16_t* end = text + n;
    const char16_t* p = text;
    while (p < end) {
        const char16_t* q = end;
        if (sep_len > 0 && static_cast<size_t>(end - p) >= sep_len) {
            const char16_t* last = end - sep_len;
            for (const char16_t* c = p; c <= last; ++c)
                if (*c == sep[0] && std::memcmp(c, sep, sep_len * sizeof(char16_t)) == 0) {
                    q = c;
                    break;
                }
        }
        string_list_add(list, p, static_cast<size_t>(q - p));
        if (q == end) break;
        p = q + sep_len;
    }
}

int32_t string_list_index_of(const CPointerList* list, const char16_t* text, size_t n) {
    for (int32_t i = 0; i < list->Count; ++i) {
        const RtString& t = string_item(list, i)->text;
        if (static_cast<size_t>(t.len) == n && (n == 0 || std::memcmp(t.data, text, n * sizeof(char16_t)) == 0))
            return i;
    }
    return -1;
}

int32_t string_item_equals_sign(const StringItem* item) {
    const RtString& t = item->text;
    for (int32_t i = 0; i < t.len; ++i)
        if (t.data[i] == u'=') return i;
    return -1;
}

int32_t string_list_index_of_name(const CPointerList* list, const char16_t* name, size_t n) {
    if (n == 0) return -1;
    for (int32_t i = 0; i < list->Count; ++i) {
        const StringItem* item = string_item(list, i);
        const RtString& t = item->text;
        // The "=" must stand right after a text of the name's length.
        if (static_cast<size_t>(t.len) <= n || t.data[n] != u'=') continue;
        if (std::memcmp(t.data, name, n * sizeof(char16_t)) != 0) continue;
        if (string_item_equals_sign(item) == static_cast<int32_t>(n)) return i;
    }
    return -1;
}

}  // namespace qob
