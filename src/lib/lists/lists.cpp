// The lists group: plain pointer lists, string lists and hash lists. The
// handlers live in the files of this folder (list_functions.h names them);
// this is the group's one registration list.
#include "core/name_hash.h"
#include "lib/lists/list_functions.h"
#include "lib/std_group.h"

namespace qob {

// The names we gave the functions known by their hash alone reach them too.
static_assert(name_hash("list_set_capacity") == 0x22AD4F49u);
// The hash is computed while compiling, so a changed spelling in the assertion stops the build.
static_assert(name_hash("strings_get_text_with_range") == 0x10E25D81u);
// These assertions test their own literals, not the rows of the table below. A name changed in
// only one of the two places still compiles, so the spelling must be kept equal in both.
static_assert(name_hash("strings_get_text_length_with_range") == 0x62A13015u);

// Each row ties the name of a function to its handler. All handlers share one signature, so the
// compiler accepts a row that names the wrong one; check both halves when adding or moving rows.
// For example, "hash_list_add" paired with std_hash_list_remove would build and then take items
// out.
const StdBinding kListFunctions[] = {
    {"list_create", std_list_create},
    {"list_free", std_list_free},
    {"list_add", std_list_add},
    {"list_get", std_list_get},
    {"list_set", std_list_set},
    {"list_indexof", std_list_indexof},
    {"list_delete", std_list_delete},
    {"list_remove", std_list_remove},
    {"list_insert", std_list_insert},
    {"list_exchange", std_list_exchange},
    {"list_clear", std_list_clear},
    {"list_clear_objects", std_list_clear_objects},
    {"list_clear_items", std_list_clear_items},
    {"list_clone", std_list_clone},
    {"list_sort", std_list_sort},
    {"list_set_capacity", std_list_set_capacity},
    {"strings_add", std_strings_add},
    {"strings_add_object", std_strings_add_object},
    {"strings_insert", std_strings_insert},
    {"strings_get", std_strings_get},
    {"strings_set", std_strings_set},
    {"strings_get_object", std_strings_get_object},
    {"strings_set_object", std_strings_set_object},
    {"strings_get_str_data", std_strings_get_str_data},
    {"strings_delete", std_strings_delete},
    {"strings_clear", std_strings_clear},
    {"strings_free", std_strings_free},
    {"strings_indexof", std_strings_indexof},
    {"strings_indexof_object", std_strings_indexof_object},
    {"strings_indexof_name", std_strings_indexof_name},
    {"strings_values_get", std_strings_values_get},
    {"strings_values_set", std_strings_values_set},
    {"strings_name_from_index", std_strings_name_from_index},
    {"strings_value_from_index", std_strings_value_from_index},
    {"strings_get_text", std_strings_get_text},
    {"strings_set_text", std_strings_set_text},
    {"strings_set_text_with_lb", std_strings_set_text_with_lb},
    {"strings_get_text_with_range", std_strings_get_text_with_range},
    {"strings_get_text_length_with_range", std_strings_get_text_length_with_range},
    {"strings_sort", std_strings_sort},
    {"strings_load_from_file", std_strings_load_from_file},
    {"strings_load_from_stream", std_strings_load_from_stream},
    {"strings_save_to_file", std_strings_save_to_file},
    {"hash_list_add", std_hash_list_add},
    {"hash_list_indexof", std_hash_list_indexof},
    {"hash_list_remove", std_hash_list_remove},
};
// Hands the finished table to the group registration, so it has to come after the array. A handler
// that is declared in list_functions.h but has no row above is not registered by this group.
QOB_STD_GROUP(lists, kListFunctions);

}  // namespace qob
