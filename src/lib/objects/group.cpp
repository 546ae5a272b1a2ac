// The std group `objects`: objects, reflection and memory. The handlers live
// in the files of this folder (handlers.h lists them).
#include "lib/objects/handlers.h"
#include "lib/std_group.h"

namespace qob {

using namespace objects;

const StdBinding kObjectFunctions[] = {
    // objects and method values
    {"New", std_new},
    {"Free", std_free_record},
    {"object_free", std_object_free},
    {"object_class_name", std_object_class_name},
    {"object_class_name_is", std_object_class_name_is},
    {"object_inherited_class", std_object_inherited_class},
    {"Method", std_method},
    {"Call", std_call},
    {"CallVirt", std_call_virt},
    // members by name
    {"GetObjProp", std_get_obj_prop},
    {"SetObjProp", std_set_obj_prop},
    {"GetPropValue", std_get_prop_value},
    {"SetPropValue", std_set_prop_value},
    {"GetObjField", std_get_obj_field},
    {"SetObjField", std_set_obj_field},
    {"GetFieldValue", std_get_field_value},
    {"SetFieldValue", std_set_field_value},
    {"IsPublishedProp", std_is_published_prop},
    // classes, enumerations, types and units
    {"ClassInfo", std_class_info},
    {"EnumInfo", std_enum_info},
    {"TypeInfo", std_type_info},
    {"UnitInfo", std_unit_info},
    {"enum_value", std_enum_value},
    {"class_search_field", std_class_search_field},
    {"class_search_prop", std_class_search_prop},
    {"class_search_method", std_class_search_method},
    {"class_calc_size", std_class_calc_size},
    {"class_finalize", std_class_finalize},
    {"token_parser_next", std_token_parser_next},
    // conversions
    {"Native", std_native},
    {"Ptr", std_ptr},
    // memory
    {"malloc", std_malloc},
    {"calloc", std_calloc},
    {"realloc", std_realloc},
    {"free", std_free},
    {"memdup", std_memdup},
    {"memcpy", std_memmove},
    {"memmove", std_memmove},
    {"memset", std_memset},
    {"memcmp", std_memcmp},
    {"address", std_address},
    {"stack_free_unused", std_stack_free_unused},
};
QOB_STD_GROUP(objects, kObjectFunctions);

}  // namespace qob
