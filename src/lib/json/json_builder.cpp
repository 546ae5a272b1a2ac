// Built trees: builder records on the C heap, growth of their arrays, and
// freeing without recursion.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "lib/json/json_tree.h"

namespace qob::json {

namespace {

// The record comes zeroed from calloc, so a new container starts with length 0, a null array and
// no spare room. It belongs to the C heap and goes back through free in builder_free.
JsonBuilderValue* new_record(int32_t type) {
    auto* b = static_cast<JsonBuilderValue*>(std::calloc(1, sizeof(JsonBuilderValue)));
    if (!b) return nullptr;
    b->value.type = type;
    b->is_builder_value = 1;
    return b;
}

// Makes room for one more element of `width` bytes in the container's
// array: the spare room when there is some, else the array grows by half
// (at least 4), so n pushes cost O(n).
bool reserve_one(JsonBuilderValue* c, void** array, size_t width) {
    // The spare room counts elements, not bytes; this function leaves it to the caller to take one
    // off after storing the element.
    if (c->additional_length_allocated > 0) return true;
    // Objects come through here too, so the length must lie at the same place in the array and
    // object views of the union.
    size_t count = c->value.u.array.length;
    size_t grown = count + (count >> 1);
    // From an empty array the sizes run 4, 8, 12, 18: the minimum step of 4 decides up to 8
    // elements, the half from then on.
    if (grown < count + 4) grown = count + 4;
    if (grown > (SIZE_MAX / 2) / width || grown > UINT32_MAX) return false;
    // When realloc fails the old block stays valid and *array is not touched, so the container
    // remains usable as it was.
    void* a = std::realloc(*array, grown * width);
    if (!a) return false;
    *array = a;
    c->additional_length_allocated = static_cast<uint32_t>(grown - count);
    return true;
}

bool keep(std::vector<JsonValue*>& work, JsonValue* v) {
    try {
        work.push_back(v);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

JsonBuilderValue* builder_new(int32_t type, int32_t capacity) {
    if (type != jt_object && type != jt_array) return nullptr;
    JsonBuilderValue* b = new_record(type);
    // Without a capacity no array is allocated; the first push makes room for 4 elements.
    if (!b || capacity <= 0) return b;
    size_t width = type == jt_object ? sizeof(JsonEntry) : sizeof(JsonValue*);
    void* a = std::malloc(static_cast<size_t>(capacity) * width);
    if (!a) {
        std::free(b);
        return nullptr;
    }
    if (type == jt_object) b->value.u.object.values = static_cast<JsonEntry*>(a);
    else b->value.u.array.values = static_cast<JsonValue**>(a);
    // The capacity is recorded as spare room only and the length stays 0, so that many pushes need
    // no realloc.
    b->additional_length_allocated = static_cast<uint32_t>(capacity);
    return b;
}

JsonBuilderValue* builder_scalar(int32_t type) { return new_record(type); }

// Copies the text and adds a terminating zero that the stored length leaves out; null when memory
// runs out.
JsonBuilderValue* builder_string(const char16_t* text, size_t n) {
    if (n > UINT32_MAX - 1) return nullptr;
    auto* t = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (!t) return nullptr;
    JsonBuilderValue* b = new_record(jt_string);
    if (!b) {
        std::free(t);
        return nullptr;
    }
    if (n) std::memcpy(t, text, n * sizeof(char16_t));
    t[n] = 0;
    b->value.u.string.length = static_cast<uint32_t>(n);
    b->value.u.string.ptr = t;
    return b;
}

// On success the array holds the child itself, not a copy, and builder_free on the array frees it
// too. On false the child is unchanged and still the caller's.
bool array_push(JsonBuilderValue* array, JsonValue* child) {
    void* a = array->value.u.array.values;
    if (!reserve_one(array, &a, sizeof(JsonValue*))) return false;
    array->value.u.array.values = static_cast<JsonValue**>(a);
    array->value.u.array.values[array->value.u.array.length++] = child;
    --array->additional_length_allocated;
    child->parent = &array->value;
    return true;
}

// Copies the name but takes over the child as array_push does. An equal name is not looked for: a
// second entry is appended, and select keeps finding the first.
bool object_push(JsonBuilderValue* object, const char16_t* name, size_t n, JsonValue* child) {
    if (n > UINT32_MAX - 1) return false;
    auto* copy = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (!copy) return false;
    void* a = object->value.u.object.values;
    if (!reserve_one(object, &a, sizeof(JsonEntry))) {
        std::free(copy);
        return false;
    }
    if (n) std::memcpy(copy, name, n * sizeof(char16_t));
    copy[n] = 0;
    object->value.u.object.values = static_cast<JsonEntry*>(a);
    object->value.u.object.values[object->value.u.object.length++] = {copy, static_cast<uint32_t>(n), child};
    --object->additional_length_allocated;
    child->parent = &object->value;
    return true;
}

void builder_free(JsonValue* root) {
    if (!root) return;
    // Children wait on a work list instead of the native stack. Should that
    // list be unable to grow, the rest of the tree is left unfreed.
    std::vector<JsonValue*> work;
    try {
        work.push_back(root);
    } catch (const std::bad_alloc&) {
        return;
    }
    while (!work.empty()) {
        JsonValue* v = work.back();
        work.pop_back();
        switch (v->type) {
        case jt_string: std::free(v->u.string.ptr); break;
        case jt_object:
            for (uint32_t i = 0; i < v->u.object.length; ++i) {
                std::free(v->u.object.values[i].name);
                // The children must be on the work list before the array that points to them is
                // freed.
                if (v->u.object.values[i].value && !keep(work, v->u.object.values[i].value)) return;
            }
            std::free(v->u.object.values);
            break;
        case jt_array:
            for (uint32_t i = 0; i < v->u.array.length; ++i)
                if (v->u.array.values[i] && !keep(work, v->u.array.values[i])) return;
            std::free(v->u.array.values);
            break;
        default: break;
        }
        // Freeing by the value's address requires the value to be the first member of the builder
        // record.
        std::free(v);
    }
}

JsonValue* select(const JsonValue* v, const char16_t* name, size_t n) {
    if (!v || v->type != jt_object) return nullptr;
    // The name ends at its first zero character: four characters "ab", zero, "c" search for "ab"
    // with n = 2.
    for (size_t i = 0; i < n; ++i)
        if (!name[i]) {
            n = i;
            break;
        }
    for (uint32_t i = 0; i < v->u.object.length; ++i) {
        const JsonEntry& e = v->u.object.values[i];
        // Comparing the lengths first keeps memcmp within both names and stops "ab" from matching
        // "abc".
        if (e.name_length == n && std::memcmp(e.name, name, n * sizeof(char16_t)) == 0) return e.value;
    }
    return nullptr;
}

}  // namespace qob::json
