// strings_sort: the quicksort of quicksort.h with the built-in comparison of
// texts, code unit by code unit as unsigned numbers (a prefix is smaller);
// case-insensitively only A..Z are mapped to a..z first.
//
// For speed the sort runs over (key, item) pairs: the key holds the first
// four (mapped) units of the text, so most comparisons are one compare of two
// integers in the pair array instead of two trips through the items to their
// texts. Keys that differ order the texts as the texts themselves do; equal
// keys fall back to the whole texts. Every comparison therefore answers as
// the text comparison would, and the sort makes the same moves: the order,
// equal keys included, is that of the plain algorithm.
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "lib/lists/list_functions.h"
#include "lib/lists/quicksort.h"
#include "lib/lists/string_list.h"
#include "lib/std_group.h"

namespace qob {

namespace {

inline uint32_t fold(uint32_t c) { return c - u'A' < 26u ? c + 32 : c; }

template <bool Fold>
int32_t compare_texts(const RtString& a, const RtString& b) {
    int32_t n = a.len < b.len ? a.len : b.len;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t x = a.data[i], y = b.data[i];
        if (Fold) {
            x = fold(x);
            y = fold(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
}

struct Keyed {
    uint64_t key;
    StringItem* item;
    int32_t len;
};

template <bool Fold>
uint64_t key_of(const RtString& t) {
    uint64_t k = 0;
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t c = i < t.len ? t.data[i] : 0;
        k = (k << 16) | (Fold ? fold(c) : c);
    }
    return k;
}

template <bool Fold>
struct TextComparison {
    using Item = Keyed;
    Keyed* a;
    const Keyed& item(int32_t i) const { return a[i]; }
    void swap(int32_t i, int32_t j) { std::swap(a[i], a[j]); }
    int32_t compare(const Keyed& x, const Keyed& y) const {
        if (x.key != y.key) return x.key < y.key ? -1 : 1;
        // The pivot meets itself once a pass; and texts of four units or
        // fewer are all in their keys (what is beyond the shorter text's end
        // there is 0, so it is a prefix): neither needs the items.
        if (x.item == y.item) return 0;
        if (x.len <= 4 && y.len <= 4) return x.len == y.len ? 0 : (x.len < y.len ? -1 : 1);
        return compare_texts<Fold>(x.item->text, y.item->text);
    }
    bool go_on() const { return true; }
};

template <bool Fold>
void sort_texts(CPointerList* list, bool ascending) {
    int32_t n = list->Count;
    std::unique_ptr<Keyed[]> keyed(new Keyed[static_cast<size_t>(n)]);
    for (int32_t i = 0; i < n; ++i) {
        StringItem* it = string_item(list, i);
        keyed[i] = {key_of<Fold>(it->text), it, it->text.len};
    }
    TextComparison<Fold> p{keyed.get()};
    quicksort(p, 0, n - 1, ascending);
    for (int32_t i = 0; i < n; ++i) list->Data[i] = keyed[i].item;
}

}  // namespace

// strings_sort(list, case-sensitive, order): order 0 ascending, anything
// else descending.
void std_strings_sort(CallFrame* f) {
    auto [list, case_sensitive, order] = pop_args<NotNull<CPointerList>, bool, int32_t>(f);
    if (list->Count <= 1) return;
    if (case_sensitive)
        sort_texts<false>(list, order == 0);
    else
        sort_texts<true>(list, order == 0);
}

}  // namespace qob
