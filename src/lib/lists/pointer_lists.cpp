// Std functions of plain pointer lists (list_*). The list never owns what its
// slots point to, except where a function says it frees the items.
#include <cstdlib>
#include <utility>

#include "host/runtime.h"
#include "lib/lists/list_functions.h"
#include "lib/std_group.h"

namespace qob {

[[noreturn]] void list_index_error() { raise_script_error(u"List index out of bounds"); }

namespace {

void check_index(const CPointerList* list, int32_t index) {
    if (index < 0 || index >= list->Count) list_index_error();
}

// The slots as they are, taken out of the list: the list is then empty (its
// array freed with it), so code that runs while the items are released (a
// destructor) finds a valid empty list and no item twice.
struct DetachedItems {
    void** data;
    int32_t count;
    explicit DetachedItems(CPointerList* list) : data(list->Data), count(list->Count) {
        list->Data = nullptr;
        list->Count = 0;
        list->Capacity = 0;
    }
    ~DetachedItems() { std::free(data); }
    DetachedItems(const DetachedItems&) = delete;
    DetachedItems& operator=(const DetachedItems&) = delete;
};

// A class pointer that a script passes in: one of the loaded classes (its
// address is compared, nothing is read through it before).
ClassDef* loaded_class(void* p) {
    Runtime* rt = Runtime::current;
    if (rt)
        for (ClassDef* c : rt->classes)
            if (c == p) return c;
    raise_script_error(u"Class info not found!");
}

void release_objects(CPointerList* list, CallFrame* f) {
    DetachedItems items(list);
    for (int32_t i = 0; i < items.count; ++i)
        if (items.data[i]) release_object(items.data[i], f);
}

}  // namespace

// list_create() -> a new, empty list.
void std_list_create(CallFrame* f) { push_new(f->stack, CPointerList::create(), CPointerList::destroy); }

// list_free(list): the slot array and the record; the items are untouched.
void std_list_free(CallFrame* f) {
    auto [list] = pop_args<NotNull<CPointerList>>(f);
    CPointerList::destroy(list);
}

// list_add(list, item)
void std_list_add(CallFrame* f) {
    auto [list, item] = pop_args<NotNull<CPointerList>, void*>(f);
    list->add(item);
}

// list_get(list, index) -> the item; bounds-checked.
void std_list_get(CallFrame* f) {
    auto [list, index] = pop_args<NotNull<CPointerList>, int32_t>(f);
    check_index(list, index);
    push_pointer(f->stack, list->Data[index]);
}

// list_set(list, index, item); bounds-checked.
void std_list_set(CallFrame* f) {
    auto [list, index, item] = pop_args<NotNull<CPointerList>, int32_t, void*>(f);
    check_index(list, index);
    list->Data[index] = item;
}

// list_indexof(list, item) -> the first index holding the item, or -1.
void std_list_indexof(CallFrame* f) {
    auto [list, item] = pop_args<NotNull<CPointerList>, void*>(f);
    push_int(f->stack, list->index_of(item));
}

// list_delete(list, index); bounds-checked.
void std_list_delete(CallFrame* f) {
    auto [list, index] = pop_args<NotNull<CPointerList>, int32_t>(f);
    check_index(list, index);
    list->remove_at(index);
}

// list_remove(list, item) -> the index the first slot holding it had, or -1.
void std_list_remove(CallFrame* f) {
    auto [list, item] = pop_args<NotNull<CPointerList>, void*>(f);
    int32_t i = list->index_of(item);
    if (i >= 0) list->remove_at(i);
    push_int(f->stack, i);
}

// list_insert(list, index, item): 0 <= index <= Count (Count appends).
void std_list_insert(CallFrame* f) {
    auto [list, index, item] = pop_args<NotNull<CPointerList>, int32_t, void*>(f);
    if (index < 0 || index > list->Count) list_index_error();
    list->insert(index, item);
}

// list_exchange(list, i, j); both bounds-checked.
void std_list_exchange(CallFrame* f) {
    auto [list, i, j] = pop_args<NotNull<CPointerList>, int32_t, int32_t>(f);
    check_index(list, i);
    check_index(list, j);
    std::swap(list->Data[i], list->Data[j]);
}

// list_clear(list): the slot array is freed; the items are untouched.
void std_list_clear(CallFrame* f) {
    auto [list] = pop_args<NotNull<CPointerList>>(f);
    list->clear();
}

// list_clear_objects(list): every non-null item released as a script object
// (destructors, string fields, memory), then as list_clear.
void std_list_clear_objects(CallFrame* f) {
    auto [list] = pop_args<NotNull<CPointerList>>(f);
    release_objects(list, f);
}

// list_clear_items(list, class): null frees every item as raw native memory;
// a struct releases the string fields of the struct and its bases in every
// item, then frees it; any other class releases the items as objects.
void std_list_clear_items(CallFrame* f) {
    auto [list, cls_arg] = pop_args<NotNull<CPointerList>, void*>(f);
    if (!cls_arg) {
        DetachedItems items(list);
        for (int32_t i = 0; i < items.count; ++i) std::free(items.data[i]);
        return;
    }
    ClassDef* cls = loaded_class(cls_arg);
    if (!cls->is_struct) {
        release_objects(list, f);
        return;
    }
    DetachedItems items(list);
    for (int32_t i = 0; i < items.count; ++i) {
        if (!items.data[i]) continue;
        free_string_fields(cls, items.data[i]);
        std::free(items.data[i]);
    }
}

// list_clone(list) -> a new list of the same items in the same order, its
// capacity what appending them one by one gives.
void std_list_clone(CallFrame* f) {
    auto [list] = pop_args<NotNull<CPointerList>>(f);
    CPointerList* copy = CPointerList::create();
    try {
        for (int32_t i = 0; i < list->Count; ++i) copy->add(list->Data[i]);
    } catch (...) {
        CPointerList::destroy(copy);
        throw;
    }
    push_new(f->stack, copy, CPointerList::destroy);
}

// list_set_capacity(list, capacity): the slot array reallocated to exactly
// that many slots. A capacity below Count is raised to Count (no item is
// lost); a negative one counts as 0.
void std_list_set_capacity(CallFrame* f) {
    auto [list, capacity] = pop_args<NotNull<CPointerList>, int32_t>(f);
    if (capacity < list->Count) capacity = list->Count;
    list->set_capacity(capacity);
}

}  // namespace qob
