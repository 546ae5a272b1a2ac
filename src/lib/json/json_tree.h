// JSON trees as scripts read them (the package's json_value, json_name).
//
// Value record, 24 bytes:
//   0   parent     the containing value, null for a root
//   4   type       JsonType
//   8   payload    integer: int64; double; boolean: int32; string: length in
//                  code units, then the UTF-16 text (0-terminated); object:
//                  entry count, then the JsonEntry array; array: item count,
//                  then the array of value pointers
//   16  reserved   a parsed root: its arena (every record, text and array of
//                  the tree lives there); otherwise null
//   20  padding
// A builder value (json_new, the pushes) is 40 bytes: the record, then
// is_builder_value (1), additional_length_allocated (spare entries or items
// in the value's array), an iteration counter (always 0 between calls) and
// padding. Builder values own their children, texts and copied names, all on
// the C heap.
//
// Parsing, freeing and writing never recurse: a tree may nest as deep as
// memory allows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qob::json {

enum JsonType : int32_t {
    jt_none = 0,
    jt_object = 1,
    jt_array = 2,
    jt_integer = 3,
    jt_double = 4,
    jt_string = 5,
    jt_boolean = 6,
    jt_null = 7,
};

struct JsonValue;

struct JsonEntry {
    char16_t* name;
    uint32_t name_length;
    JsonValue* value;
};

struct JsonValue {
    JsonValue* parent;
    int32_t type;
    union {
        int64_t integer;
        double dbl;
        int32_t boolean;
        struct {
            uint32_t length;
            char16_t* ptr;
        } string;
        struct {
            uint32_t length;
            JsonEntry* values;
        } object;
        struct {
            uint32_t length;
            JsonValue** values;
        } array;
    } u;
    void* reserved;
    uint32_t padding;
};

struct JsonBuilderValue {
    JsonValue value;
    int32_t is_builder_value;
    uint32_t additional_length_allocated;
    uint32_t iteration;
    uint32_t padding;
};

#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(JsonValue) == 24 && offsetof(JsonValue, u) == 8 && offsetof(JsonValue, reserved) == 16);
static_assert(sizeof(JsonEntry) == 12);
static_assert(sizeof(JsonBuilderValue) == 40 && offsetof(JsonBuilderValue, is_builder_value) == 24);
#endif

// --- parsing ------------------------------------------------------------------

// The root of the tree of the n UTF-16 units at text, or null when the text
// is not JSON (or memory ran out). A leading U+FEFF is skipped; a unit 0
// ends the text. See json_reader.cpp for what is accepted.
JsonValue* parse(const char16_t* text, size_t n);
// Frees a parsed tree by its root (null allowed; a value that is not a root
// is left alone, since its tree's storage belongs to the root).
void free_parsed(JsonValue* root);

// --- building -----------------------------------------------------------------

// A new empty builder object (jt_object) or array (jt_array) with room for
// `capacity` entries or items; null for any other type or when memory runs out.
JsonBuilderValue* builder_new(int32_t type, int32_t capacity);
// New builder scalars; null when memory runs out.
JsonBuilderValue* builder_scalar(int32_t type);
JsonBuilderValue* builder_string(const char16_t* text, size_t n);
// Appends the child to a builder array / object (the name copied); false,
// with the container as it was, when memory runs out.
bool array_push(JsonBuilderValue* array, JsonValue* child);
bool object_push(JsonBuilderValue* object, const char16_t* name, size_t n, JsonValue* child);
// Frees a built tree (null allowed).
void builder_free(JsonValue* root);
inline bool is_builder(const JsonValue* v) {
    return reinterpret_cast<const JsonBuilderValue*>(v)->is_builder_value == 1;
}

// --- lookup and writing ----------------------------------------------------------

// The value of the first entry whose name equals the n units exactly; null
// when there is none or when v is not an object.
JsonValue* select(const JsonValue* v, const char16_t* name, size_t n);

struct WriteOptions {
    int32_t mode;          // 0 multi-line, 1 single-line (any other value), 2 packed
    int32_t opts;          // the flags below
    int32_t indent_size;   // per depth in multi-line mode
};
constexpr int32_t kCrLf = 0x02, kNoBracketSpace = 0x04, kNoCommaSpace = 0x08, kNoColonSpace = 0x10, kTabs = 0x20;

// Appends the JSON text of the value to out. Doubles are written as the
// shortest text that reads back as the same double, in the style of "%g"
// ("1e+20", a "." and ".0" for integral values); infinities and NaN, which
// JSON cannot hold, as null. Every code unit below U+0020 is escaped.
void write(const JsonValue* v, const WriteOptions& o, std::u16string& out);
// The double alone as write() writes it (no null for non-finite values).
void write_double(double d, std::u16string& out);

}  // namespace qob::json
