// Std functions of string lists (strings_*): items with a text and an object.
#include "lib/lists/list_functions.h"
#include "lib/lists/string_list.h"
#include "lib/std_group.h"
#include "lib/string_var.h"

namespace qob {

namespace {

StringItem* checked_item(const CPointerList* list, int32_t index) {
    if (index < 0 || index >= list->Count) list_index_error();
    return string_item(list, index);
}

void put_text(const StringVar& v, const std::u16string& text) { v.out().assign(text.data(), text.size()); }
void put_text(const StringVar& v, const char16_t* p, size_t n) { v.out().assign(p, n); }

// A string popped from the stack (its cell is not written again before the
// handler is done with it).
struct Text {
    const char16_t* p;
    size_t n;
};
Text text_of(const StringVar& v) { return {v.chars(), v.size()}; }

}  // namespace

// strings_add(list, text var)
void std_strings_add(CallFrame* f) {
    auto [list, text] = pop_args<NotNull<CPointerList>, StringVar>(f);
    string_list_add(list, text.chars(), text.size());
}

// strings_add_object(list, text var, object)
void std_strings_add_object(CallFrame* f) {
    auto [list, text, object] = pop_args<NotNull<CPointerList>, StringVar, void*>(f);
    string_list_add(list, text.chars(), text.size(), object);
}

// strings_insert(list, index, text var): 0 <= index <= Count (Count appends).
void std_strings_insert(CallFrame* f) {
    auto [list, index, text] = pop_args<NotNull<CPointerList>, int32_t, StringVar>(f);
    if (index < 0 || index > list->Count) list_index_error();
    string_list_insert(list, index, text.chars(), text.size());
}

// strings_get(list, index, out var)
void std_strings_get(CallFrame* f) {
    auto [list, index, out] = pop_args<NotNull<CPointerList>, int32_t, StringVar>(f);
    const RtString& t = checked_item(list, index)->text;
    out.out().assign(t);
}

// strings_set(list, index, text var): the object stays.
void std_strings_set(CallFrame* f) {
    auto [list, index, text] = pop_args<NotNull<CPointerList>, int32_t, StringVar>(f);
    checked_item(list, index)->text.assign(text.chars(), text.size());
}

// strings_get_object(list, index) -> the item's object.
void std_strings_get_object(CallFrame* f) {
    auto [list, index] = pop_args<NotNull<CPointerList>, int32_t>(f);
    push_pointer(f->stack, checked_item(list, index)->object);
}

// strings_set_object(list, index, object)
void std_strings_set_object(CallFrame* f) {
    auto [list, index, object] = pop_args<NotNull<CPointerList>, int32_t, void*>(f);
    checked_item(list, index)->object = object;
}

// strings_get_str_data(list, index) -> the item's address (read as a CString).
void std_strings_get_str_data(CallFrame* f) {
    auto [list, index] = pop_args<NotNull<CPointerList>, int32_t>(f);
    push_pointer(f->stack, checked_item(list, index));
}

// strings_delete(list, index): the item freed, its slot removed.
void std_strings_delete(CallFrame* f) {
    auto [list, index] = pop_args<NotNull<CPointerList>, int32_t>(f);
    checked_item(list, index);
    string_list_delete(list, index);
}

// strings_clear(list): every item freed, then the slot array.
void std_strings_clear(CallFrame* f) {
    auto [list] = pop_args<NotNull<CPointerList>>(f);
    string_list_clear(list);
}

// strings_free(list): as strings_clear, then the list record.
void std_strings_free(CallFrame* f) {
    auto [list] = pop_args<NotNull<CPointerList>>(f);
    string_list_clear(list);
    CPointerList::destroy(list);
}

// strings_indexof(list, text var) -> the first item with exactly that text, or -1.
void std_strings_indexof(CallFrame* f) {
    auto [list, text] = pop_args<NotNull<CPointerList>, StringVar>(f);
    push_int(f->stack, string_list_index_of(list, text.chars(), text.size()));
}

// strings_indexof_object(list, object) -> the first item with that object, or -1.
void std_strings_indexof_object(CallFrame* f) {
    auto [list, object] = pop_args<NotNull<CPointerList>, void*>(f);
    int32_t found = -1;
    for (int32_t i = 0; i < list->Count && found < 0; ++i)
        if (string_item(list, i)->object == object) found = i;
    push_int(f->stack, found);
}

// strings_indexof_name(list, name var) -> the first name=value item of that name, or -1.
void std_strings_indexof_name(CallFrame* f) {
    auto [list, name] = pop_args<NotNull<CPointerList>, StringVar>(f);
    push_int(f->stack, string_list_index_of_name(list, name.chars(), name.size()));
}

// strings_values_get(list, name var, out var): the value of the name, or the empty text.
void std_strings_values_get(CallFrame* f) {
    auto [list, name, out] = pop_args<NotNull<CPointerList>, StringVar, StringVar>(f);
    int32_t i = string_list_index_of_name(list, name.chars(), name.size());
    RtString& dst = out.out();
    if (i < 0) {
        dst.clear();
        return;
    }
    const RtString& t = string_item(list, i)->text;
    size_t from = name.size() + 1;
    dst.assign(t.data + from, static_cast<size_t>(t.len) - from);
}

// strings_values_set(list, name var, value var): the item of the name becomes
// name=value (name= for an empty value); without one, name=value is appended.
void std_strings_values_set(CallFrame* f) {
    auto [list, name, value] = pop_args<NotNull<CPointerList>, StringVar, StringVar>(f);
    Text n = text_of(name), v = text_of(value);
    std::u16string text(n.p, n.n);
    text += u'=';
    text.append(v.p, v.n);
    int32_t i = string_list_index_of_name(list, n.p, n.n);
    if (i < 0)
        string_list_add(list, text.data(), text.size());
    else
        string_item(list, i)->text.assign(text.data(), text.size());
}

// strings_name_from_index(list, index, out var): the text before the first
// "=" (all of it without one).
void std_strings_name_from_index(CallFrame* f) {
    auto [list, index, out] = pop_args<NotNull<CPointerList>, int32_t, StringVar>(f);
    const StringItem* item = checked_item(list, index);
    int32_t eq = string_item_equals_sign(item);
    put_text(out, item->text.chars(), static_cast<size_t>(eq < 0 ? item->text.len : eq));
}

// strings_value_from_index(list, index, out var): the text after the first
// "=" (empty without one).
void std_strings_value_from_index(CallFrame* f) {
    auto [list, index, out] = pop_args<NotNull<CPointerList>, int32_t, StringVar>(f);
    const StringItem* item = checked_item(list, index);
    int32_t eq = string_item_equals_sign(item);
    if (eq < 0)
        out.out().clear();
    else
        put_text(out, item->text.chars() + eq + 1, static_cast<size_t>(item->text.len - eq - 1));
}

// strings_get_text(list, out var): the items joined with CR LF.
void std_strings_get_text(CallFrame* f) {
    auto [list, out] = pop_args<NotNull<CPointerList>, StringVar>(f);
    put_text(out, string_list_text(list));
}

// strings_set_text(list, text var): the items become the lines of the text.
void std_strings_set_text(CallFrame* f) {
    auto [list, text] = pop_args<NotNull<CPointerList>, StringVar>(f);
    string_list_set_text(list, text.chars(), text.size());
}

// strings_set_text_with_lb(list, text var, separator): CR LF splits into
// lines (replacing the items); any other separator appends the pieces.
void std_strings_set_text_with_lb(CallFrame* f) {
    auto [list, text, sep] = pop_args<NotNull<CPointerList>, StringVar, RtString*>(f);
    if (sep->len == 2 && sep->data[0] == u'\r' && sep->data[1] == u'\n')
        string_list_set_text(list, text.chars(), text.size());
    else
        string_list_append_split(list, text.chars(), text.size(), sep->chars(), static_cast<size_t>(sep->len));
}

// strings_get_text_with_range(list, first, last, out var): items first..last
// joined with CR LF (the range clamped to the list).
void std_strings_get_text_with_range(CallFrame* f) {
    auto [list, first, last, out] = pop_args<NotNull<CPointerList>, int32_t, int32_t, StringVar>(f);
    put_text(out, string_list_text(list, first, last));
}

// strings_get_text_length_with_range(list, first, last) -> sum(len + 2) over
// items first..last (clamped), a line break counted after every item.
void std_strings_get_text_length_with_range(CallFrame* f) {
    auto [list, first, last] = pop_args<NotNull<CPointerList>, int32_t, int32_t>(f);
    int64_t n = string_list_text_length(list, first, last);
    push_int(f->stack, n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

}  // namespace qob
