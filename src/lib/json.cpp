// Std functions of JSON: parsing into trees scripts read directly, building
// trees value by value, selecting entries and writing JSON text into a string
// list. The trees and the text rules are in lib/json/.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "lib/json/json_tree.h"
#include "lib/lists/string_list.h"
#include "lib/std_group.h"
#include "lib/string_var.h"

namespace qob {

using json::JsonBuilderValue;
using json::JsonValue;

namespace {

// json_parse(text pointer, length) -> the root, or null when the text is not
// JSON. A leading byte-order mark is skipped.
void std_json_parse(CallFrame* f) {
    auto [text, length] = pop_args<const char16_t*, int32_t>(f);
    JsonValue* root = nullptr;
    if (length > 0) root = json::parse(checked_pointer(text), static_cast<size_t>(length));
    push_new(f->stack, root, json::free_parsed);
}

// json_value_free(root): frees a parsed tree (null allowed).
void std_json_value_free(CallFrame* f) {
    auto [root] = pop_args<JsonValue*>(f);
    if (root) json::free_parsed(checked_pointer(root));
}

// json_value_select(object, name) -> the first entry's value, or null (also
// for a value that is not an object).
void std_json_value_select(CallFrame* f) {
    auto [v, name] = pop_args<JsonValue*, TextArg>(f);
    if (v) checked_pointer(v);
    push_pointer(f->stack, json::select(v, name.chars, name.size));
}

// json_new(type, capacity) -> a new builder object (1) or array (2), null for
// any other type or when memory runs out.
void std_json_new(CallFrame* f) {
    auto [type, capacity] = pop_args<int32_t, int32_t>(f);
    JsonBuilderValue* b = json::builder_new(type, capacity);
    push_new(f->stack, b, [](JsonBuilderValue* x) { json::builder_free(&x->value); });
}

// The tree value of a pushed script value, by its kind; null when memory runs
// out. A pointer is an existing tree value (null: a new null value).
JsonValue* value_of(const StackValue& cell) {
    JsonBuilderValue* b = nullptr;
    switch (cell.tag) {
    case vt_bool:
        if ((b = json::builder_scalar(json::jt_boolean))) b->value.u.boolean = cell.lo ? 1 : 0;
        break;
    case vt_pointer:
        if (cell.as_ptr()) return checked_pointer(static_cast<JsonValue*>(cell.as_ptr()));
        b = json::builder_scalar(json::jt_null);
        break;
    case vt_float:
    case vt_double:
        if ((b = json::builder_scalar(json::jt_double))) {
            if (cell.tag == vt_float) {
                float x;
                uint32_t bits = cell.lo;
                std::memcpy(&x, &bits, 4);
                b->value.u.dbl = x;
            } else {
                b->value.u.dbl = cell.as_double();
            }
        }
        break;
    case vt_string: b = json::builder_string(cell.str.chars(), static_cast<size_t>(cell.str.len)); break;
    case vt_long:
        if ((b = json::builder_scalar(json::jt_integer))) b->value.u.integer = cell.as_long();
        break;
    case vt_byte:
    case vt_char:
    case vt_short:
    case vt_int:
        if ((b = json::builder_scalar(json::jt_integer))) b->value.u.integer = cell.as_int();
        break;
    default: {
        std::u16string text = u"A value of type ";
        text += type_name(cell.tag);
        text += u" cannot be put into a JSON tree.";
        raise_script_error(text);
    }
    }
    return b ? &b->value : nullptr;
}

// A builder container of the given type, or null for anything else.
JsonBuilderValue* container(void* p, int32_t type) {
    auto* v = checked_pointer(static_cast<JsonValue*>(p));
    if (v->type != type || !json::is_builder(v)) return nullptr;
    return reinterpret_cast<JsonBuilderValue*>(v);
}

// json_array_push(array, value) -> the new last item, or null (memory ran
// out, or the array is not a builder array) with the array as it was.
void std_json_array_push(CallFrame* f) {
    EvalStack* s = f->stack;
    const StackValue& cell = pop_cell(s);
    auto [array] = pop_args<void*>(f);
    JsonBuilderValue* c = container(array, json::jt_array);
    JsonValue* child = c ? value_of(cell) : nullptr;
    bool made = child && cell.tag != vt_pointer;
    if (child && !json::array_push(c, child)) {
        if (made) json::builder_free(child);
        child = nullptr;
    }
    push_pointer(s, child);
}

// json_object_push(object, name, value) -> the new entry's value, or null
// (memory ran out, or not a builder object) with the object as it was.
void std_json_object_push(CallFrame* f) {
    EvalStack* s = f->stack;
    const StackValue& cell = pop_cell(s);
    auto [object, name] = pop_args<void*, TextArg>(f);
    JsonBuilderValue* c = container(object, json::jt_object);
    JsonValue* child = c ? value_of(cell) : nullptr;
    bool made = child && cell.tag != vt_pointer;
    if (child && !json::object_push(c, name.chars, name.size, child)) {
        if (made) json::builder_free(child);
        child = nullptr;
    }
    push_pointer(s, child);
}

// json_serialize(value, options, list): replaces the list's items with the
// lines of the value's JSON text; nothing for a null value or list. Null
// options write a single line.
void std_json_serialize(CallFrame* f) {
    auto [v, options, list] = pop_args<JsonValue*, json::WriteOptions*, CPointerList*>(f);
    if (!v || !list) return;
    checked_pointer(v);
    checked_pointer(list);
    json::WriteOptions o{1, 0, 0};
    if (options) o = *checked_pointer(options);
    std::u16string text;
    try {
        json::write(v, o, text);
    } catch (const std::length_error&) {   // a text beyond what a string can hold
        throw std::bad_alloc();
    }
    string_list_set_text(list, text.data(), text.size());
}

// json_builder_free(root): frees a built tree (null allowed).
void std_json_builder_free(CallFrame* f) {
    auto [root] = pop_args<JsonValue*>(f);
    if (root) json::builder_free(checked_pointer(root));
}

}  // namespace

const StdBinding kJsonFunctions[] = {
    {"json_parse", std_json_parse},
    {"json_value_free", std_json_value_free},
    {"json_value_select", std_json_value_select},
    {"json_new", std_json_new},
    {"json_array_push", std_json_array_push},
    {"json_object_push", std_json_object_push},
    {"json_serialize", std_json_serialize},
    {"json_builder_free", std_json_builder_free},
};
QOB_STD_GROUP(json, kJsonFunctions);

}  // namespace qob
