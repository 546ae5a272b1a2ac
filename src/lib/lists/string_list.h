// String lists: a CPointerList whose slots point to StringItems. The std
// functions strings_* and hash_list_* are built on these operations, and so
// are the library groups that fill or read string lists (markup, JSON,
// compressed string files): use them rather than touching items by hand.
//
// StringItem, 16 bytes, from the runtime heap (core/heap.h; scripts get its
// address from strings_get_str_data and read it as a CString, but only these
// operations free it):
//
//   offset  field   meaning
//   0       text    RtString: data (UTF-16, NUL-terminated, null when empty), len, mlen
//   12      object  the item's pointer; in a hash list the wide NameHash of the text
//
// The text of a list is its items joined with CR LF, none after the last.
// Line splitting (set_text): a line runs to the next CR, LF or the end; CR LF,
// a lone CR and a lone LF each end one line; a code unit 0 ends the text; a
// line break at the very end gives no empty last item.
//
// Every operation that allocates throws std::bad_alloc (the script error "Out
// of memory.") with the list as it was and nothing leaked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pointer_list.h"
#include "core/rt_string.h"

namespace qob {

struct StringItem {
    RtString text;
    void* object;
};
static_assert(sizeof(StringItem) == 16 && offsetof(StringItem, object) == 12);

inline StringItem* string_item(const CPointerList* list, int32_t i) { return static_cast<StringItem*>(list->Data[i]); }

// A new item holding a copy of the text.
StringItem* string_item_new(const char16_t* text, size_t n, void* object);
// A new item whose text is n units long, for the caller to fill at *units.
StringItem* string_item_space(size_t n, char16_t** units, void* object);
void string_item_free(StringItem* item);   // its text and the record

// Appends (inserts at 0 <= index <= Count) a new item with a copy of the text.
void string_list_add(CPointerList* list, const char16_t* text, size_t n, void* object = nullptr);
// Appends an item made by the caller; it is freed when that fails.
void string_list_add_item(CPointerList* list, StringItem* item);
void string_list_insert(CPointerList* list, int32_t index, const char16_t* text, size_t n, void* object = nullptr);
// Frees the item at 0 <= index < Count and removes its slot.
void string_list_delete(CPointerList* list, int32_t index);
// Frees every item, then the slot array (Data null, Count and Capacity 0).
void string_list_clear(CPointerList* list);

// The text of items first..last (clamped to the list; empty when the range
// is), joined with CR LF.
std::u16string string_list_text(const CPointerList* list, int32_t first = 0, int32_t last = INT32_MAX);
// sum(len + 2) over items first..last, clamped the same way.
int64_t string_list_text_length(const CPointerList* list, int32_t first, int32_t last);

// Replaces the items with the lines of the text (line splitting above).
void string_list_set_text(CPointerList* list, const char16_t* text, size_t n);
// The same for UTF-8 text (core/utf8.h), decoded line by line.
void string_list_set_utf8_text(CPointerList* list, const char* text, size_t n);
// Appends the pieces of the text between occurrences of the separator; a
// separator at the very end gives no empty last piece. An empty separator
// occurs nowhere: the whole text is one piece.
void string_list_append_split(CPointerList* list, const char16_t* text, size_t n, const char16_t* sep,
                              size_t sep_len);

// Index of the first item whose text equals the text exactly, else -1.
int32_t string_list_index_of(const CPointerList* list, const char16_t* text, size_t n);
// Index of the first name=value item whose name (the text before its first
// "=", which must not be the first unit) equals the name; -1 for an empty name.
int32_t string_list_index_of_name(const CPointerList* list, const char16_t* name, size_t n);
// Position of the first "=" in an item's text, or -1.
int32_t string_item_equals_sign(const StringItem* item);

}  // namespace qob
