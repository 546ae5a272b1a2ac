// The handlers of the std group `objects` (objects, reflection and memory),
// defined in the files of this folder and registered in group.cpp.
#pragma once
#include "interp/eval_stack.h"

namespace qob::objects {

// object_functions.cpp: objects by run-time class, class tests, method
// values, members by name.
void std_new(CallFrame* f);
void std_free_record(CallFrame* f);
void std_object_free(CallFrame* f);
void std_object_class_name(CallFrame* f);
void std_object_class_name_is(CallFrame* f);
void std_object_inherited_class(CallFrame* f);
void std_method(CallFrame* f);
void std_call(CallFrame* f);
void std_call_virt(CallFrame* f);
void std_get_obj_prop(CallFrame* f);
void std_set_obj_prop(CallFrame* f);
void std_get_prop_value(CallFrame* f);
void std_set_prop_value(CallFrame* f);
void std_get_obj_field(CallFrame* f);
void std_set_obj_field(CallFrame* f);
void std_get_field_value(CallFrame* f);
void std_set_field_value(CallFrame* f);
void std_is_published_prop(CallFrame* f);

// reflection.cpp: classes, enumerations, types and units by name; run-time
// class layout and release.
void std_class_info(CallFrame* f);
void std_enum_info(CallFrame* f);
void std_type_info(CallFrame* f);
void std_unit_info(CallFrame* f);
void std_enum_value(CallFrame* f);
void std_class_search_field(CallFrame* f);
void std_class_search_prop(CallFrame* f);
void std_class_search_method(CallFrame* f);
void std_class_calc_size(CallFrame* f);
void std_class_finalize(CallFrame* f);
void std_token_parser_next(CallFrame* f);

// memory.cpp: native memory blocks, conversions of the top value, the
// stack's spare buffers.
void std_malloc(CallFrame* f);
void std_calloc(CallFrame* f);
void std_realloc(CallFrame* f);
void std_free(CallFrame* f);
void std_memdup(CallFrame* f);
void std_memmove(CallFrame* f);
void std_memset(CallFrame* f);
void std_memcmp(CallFrame* f);
void std_address(CallFrame* f);
void std_native(CallFrame* f);
void std_ptr(CallFrame* f);
void std_stack_free_unused(CallFrame* f);

}  // namespace qob::objects
