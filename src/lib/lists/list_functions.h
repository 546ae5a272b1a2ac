// The handlers of the lists group, defined in the files of this folder and
// registered in lists.cpp.
#pragma once
#include "interp/eval_stack.h"

namespace qob {

// "List index out of bounds", the error of every index check of the group.
[[noreturn]] void list_index_error();

// pointer_lists.cpp
void std_list_create(CallFrame* f);
void std_list_free(CallFrame* f);
void std_list_add(CallFrame* f);
void std_list_get(CallFrame* f);
void std_list_set(CallFrame* f);
void std_list_indexof(CallFrame* f);
void std_list_delete(CallFrame* f);
void std_list_remove(CallFrame* f);
void std_list_insert(CallFrame* f);
void std_list_exchange(CallFrame* f);
void std_list_clear(CallFrame* f);
void std_list_clear_objects(CallFrame* f);
void std_list_clear_items(CallFrame* f);
void std_list_clone(CallFrame* f);
// An empty list returns before the comparator is looked at, so a null comparator raises an error
// only when the list has at least one item.
void std_list_sort(CallFrame* f);
void std_list_set_capacity(CallFrame* f);

// string_lists.cpp
void std_strings_add(CallFrame* f);
void std_strings_add_object(CallFrame* f);
void std_strings_insert(CallFrame* f);
void std_strings_get(CallFrame* f);
void std_strings_set(CallFrame* f);
void std_strings_get_object(CallFrame* f);
void std_strings_set_object(CallFrame* f);
void std_strings_get_str_data(CallFrame* f);
void std_strings_delete(CallFrame* f);
void std_strings_clear(CallFrame* f);
void std_strings_free(CallFrame* f);
void std_strings_indexof(CallFrame* f);
void std_strings_indexof_object(CallFrame* f);
void std_strings_indexof_name(CallFrame* f);
void std_strings_values_get(CallFrame* f);
void std_strings_values_set(CallFrame* f);
void std_strings_name_from_index(CallFrame* f);
void std_strings_value_from_index(CallFrame* f);
void std_strings_get_text(CallFrame* f);
void std_strings_set_text(CallFrame* f);
void std_strings_set_text_with_lb(CallFrame* f);
void std_strings_get_text_with_range(CallFrame* f);
void std_strings_get_text_length_with_range(CallFrame* f);

// strings_sort.cpp
void std_strings_sort(CallFrame* f);

// string_files.cpp
void std_strings_load_from_file(CallFrame* f);
void std_strings_load_from_stream(CallFrame* f);
void std_strings_save_to_file(CallFrame* f);

// hash_lists.cpp
void std_hash_list_add(CallFrame* f);
// Searches from index 0 upwards, comparing the hash, then the length, then the characters, so a
// search costs time in proportion to the list. Adding does not look for an equal text first: after
// adding "a", "b" and "a" the list has three items, and looking for "a" gives 0.
void std_hash_list_indexof(CallFrame* f);
// Uses the same search as std_hash_list_indexof and takes out one item per call: from "a", "b",
// "a" removing "a" leaves "b", "a". A text that is not found leaves the list as it was, and
// nothing is pushed to tell the two cases apart.
void std_hash_list_remove(CallFrame* f);

}  // namespace qob
