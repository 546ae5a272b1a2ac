// Std functions of hash lists (hash_list_*): string-list items whose fourth
// word holds the wide NameHash of their text instead of an object. Items are
// found by the hash and then the text, so two texts with one hash are two
// items.
#include <cstdint>
#include <cstring>

#include "core/name_hash.h"
#include "lib/lists/list_functions.h"
#include "lib/lists/string_list.h"
#include "lib/std_group.h"
#include "lib/string_var.h"

namespace qob {

namespace {

void* hash_word(const char16_t* text, size_t n) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(name_hash(text, n)));
}

int32_t hash_index_of(const CPointerList* list, const StringVar& text) {
    void* h = hash_word(text.chars(), text.size());
    for (int32_t i = 0; i < list->Count; ++i) {
        const StringItem* item = string_item(list, i);
        if (item->object == h && item->text.len == static_cast<int32_t>(text.size()) &&
            (text.size() == 0 || std::memcmp(item->text.data, text.chars(), text.size() * sizeof(char16_t)) == 0))
            return i;
    }
    return -1;
}

}  // namespace

// hash_list_add(list, text var): a new item with the text and its hash.
void std_hash_list_add(CallFrame* f) {
    auto [list, text] = pop_args<NotNull<CPointerList>, StringVar>(f);
    string_list_add(list, text.chars(), text.size(), hash_word(text.chars(), text.size()));
}

// hash_list_indexof(list, text var) -> the first item of that hash and text, or -1.
void std_hash_list_indexof(CallFrame* f) {
    auto [list, text] = pop_args<NotNull<CPointerList>, StringVar>(f);
    push_int(f->stack, hash_index_of(list, text));
}

// hash_list_remove(list, text var): that item freed and its slot removed.
void std_hash_list_remove(CallFrame* f) {
    auto [list, text] = pop_args<NotNull<CPointerList>, StringVar>(f);
    int32_t i = hash_index_of(list, text);
    if (i >= 0) string_list_delete(list, i);
}

}  // namespace qob
