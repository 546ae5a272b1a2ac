// The loader's records. Scripts read them through struct declarations of the
// same layout (the prelude's Rtti unit), so each is a plain struct whose field
// order and widths are fixed; the static_asserts below pin every offset for
// both builds. Narrow names are NUL-terminated 8-bit text owned by the
// Runtime's arenas; lists are CPointerLists owned by their record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/pointer_list.h"
#include "core/rt_string.h"
#include "core/value.h"

namespace qob {

struct Instruction;
struct ClassDef;
struct MethodDef;

// CType
//   0 short_name e | 1 size e | 2 unit_id m | 4 name p | 8 base_type p   (12)
struct TypeDef {
    uint8_t short_name;
    uint8_t size;
    int16_t unit_id;
    char* name;
    TypeDef* base_type;
};
static_assert(sizeof(TypeDef) == 12 && offsetof(TypeDef, unit_id) == 2 && offsetof(TypeDef, name) == 4 &&
              offsetof(TypeDef, base_type) == 8);

enum PropType : uint8_t { prop_none = 0, prop_field = 1, prop_method = 2 };

// CPropAttrib
//   0 name p | 4 type e | 8 ptr p   (12)
struct PropAttrib {
    char* name;
    uint8_t type;
    void* ptr;   // MemberDef* (field) or Instruction* (method header)
};
static_assert(sizeof(PropAttrib) == 12 && offsetof(PropAttrib, type) == 4 && offsetof(PropAttrib, ptr) == 8);

enum MemberKind : uint8_t { member_var = 0, member_enum = 1, member_object = 2 };

// CMember
//   0 access e | 1 kind e | 2 type e | 4 info p | 8 name p | 12 read p | 16 write p
//   20 default_value p | 24 array_length i | 28 address i   (32)
struct MemberDef {
    uint8_t access;
    uint8_t kind;
    uint8_t type;
    void* info;   // TypeDef*, EnumDef* or ClassDef*, by kind
    char* name;
    PropAttrib* read;
    PropAttrib* write;
    int32_t* default_value;
    int32_t array_length;   // 0 single value, N inline array, -1 inline struct instance
    int32_t address;        // byte offset in the instance; -1 until laid out
};
static_assert(sizeof(MemberDef) == 32 && offsetof(MemberDef, info) == 4 && offsetof(MemberDef, name) == 8 &&
              offsetof(MemberDef, read) == 12 && offsetof(MemberDef, write) == 16 &&
              offsetof(MemberDef, default_value) == 20 && offsetof(MemberDef, array_length) == 24 &&
              offsetof(MemberDef, address) == 28);

// CClass (the script class CClass adds a trailing `reserved` pointer nothing reads)
//   0 FClassInfo p | 4 is_struct b | 5 internal_class b | 6 unit_id m | 8 hash i
//   12 size i | 16 name p | 20 class_type e | 24 base_class p | 28 fields p
//   32 properties p | 36 methods p | 40 ofields p | 44 constructor p | 48 destructor p   (52)
struct ClassDef {
    ClassDef* FClassInfo;
    uint8_t is_struct;
    uint8_t internal_class;
    int16_t unit_id;
    uint32_t hash;
    int32_t size;
    char* name;
    uint8_t class_type;
    ClassDef* base_class;
    CPointerList* fields;       // MemberDef*, layout order
    CPointerList* properties;   // MemberDef*, or null
    CPointerList* methods;      // MethodDef*, or null
    CPointerList* ofields;      // MemberDef* of the string fields, or null
    Instruction* constructor;
    Instruction* destructor;
};
static_assert(sizeof(ClassDef) == 52 && offsetof(ClassDef, is_struct) == 4 && offsetof(ClassDef, unit_id) == 6 &&
              offsetof(ClassDef, hash) == 8 && offsetof(ClassDef, size) == 12 && offsetof(ClassDef, name) == 16 &&
              offsetof(ClassDef, class_type) == 20 && offsetof(ClassDef, base_class) == 24 &&
              offsetof(ClassDef, fields) == 28 && offsetof(ClassDef, properties) == 32 &&
              offsetof(ClassDef, methods) == 36 && offsetof(ClassDef, ofields) == 40 &&
              offsetof(ClassDef, constructor) == 44 && offsetof(ClassDef, destructor) == 48);

// CEnumMember: 0 name p | 4 value i   (8)
struct EnumMember {
    char* name;
    int32_t value;
};
static_assert(sizeof(EnumMember) == 8);

// CEnum: 0 unit_id m | 2 type e | 4 name p | 8 members p   (12)
struct EnumDef {
    int16_t unit_id;
    uint8_t type;
    char* name;
    CPointerList* members;   // EnumMember*
};
static_assert(sizeof(EnumDef) == 12 && offsetof(EnumDef, type) == 2 && offsetof(EnumDef, name) == 4 &&
              offsetof(EnumDef, members) == 8);

enum MemberModifier : uint8_t { modifier_none = 0, modifier_virtual = 1, modifier_override = 2, modifier_abstract = 3 };

// CMethod followed by CMethodInfo
//   0 type e | 1 access e | 2 modifier e | 3 var_counts e | 4 var_types p
//   8 name p | 12 hash i | 16 name_hash i | 20 line p   (24)
struct MethodDef {
    uint8_t type;
    uint8_t access;
    uint8_t modifier;
    uint8_t var_counts;
    char* var_types;
    char* name;
    uint32_t hash;
    uint32_t name_hash;
    Instruction* line;
};
static_assert(sizeof(MethodDef) == 24 && offsetof(MethodDef, var_types) == 4 && offsetof(MethodDef, name) == 8 &&
              offsetof(MethodDef, hash) == 12 && offsetof(MethodDef, name_hash) == 16 && offsetof(MethodDef, line) == 20);

// One assembled line. Scripts holding a method header see its first two fields
// as CMethodLine {lineno, ptr}.
//   0 line i | 4 ptr p | 8 opcode i | 16 operand (64 bits) | 24 name p | 28 name2 p | 32 next p   (40)
struct Instruction {
    int32_t line;
    void* ptr;
    int32_t opcode;
    union alignas(8) Operand {
        int64_t l;
        int32_t i;
        uint32_t u;
        double d;
        Instruction* target;
        struct {
            int32_t slot;
            int16_t convention;
            uint8_t ret;
            uint8_t argc;
        } com;
        struct {
            uint32_t lo, hi;
        } w;   // words the interpreter keeps in an operand the opcode does not use
    } op;
    char* name;
    char* name2;
    Instruction* next;
};
static_assert(sizeof(Instruction::Operand) == 8);
static_assert(sizeof(Instruction) == 40 && offsetof(Instruction, ptr) == 4 && offsetof(Instruction, opcode) == 8 &&
              offsetof(Instruction, op) == 16 && offsetof(Instruction, name) == 24 && offsetof(Instruction, name2) == 28 &&
              offsetof(Instruction, next) == 32);

inline MethodDef* method_of(const Instruction* header) { return static_cast<MethodDef*>(header->ptr); }
inline int param_count(const Instruction* header) { return header->op.i; }

// CLib: 0 hash i | 4 name p | 8 hInst p   (12)
struct LibDef {
    uint32_t hash;
    char* name;
    void* hInst;
};
static_assert(sizeof(LibDef) == 12);

enum CallingConvention : uint8_t { conv_stdcall = 0, conv_cdecl = 1, conv_thiscall = 2 };

// CLibProc
//   0 proc p | 4 return_type e | 5 type e | 6 unicode b | 7 late b | 8 esp_size i
//   12 hash i | 16 name p | 20 param_count i | 24 param_labels p | 28 library p   (32)
struct ProcDef {
    void* proc;
    uint8_t return_type;
    uint8_t type;
    uint8_t unicode;
    uint8_t late;
    int32_t esp_size;
    uint32_t hash;
    char* name;
    int32_t param_count;
    char* param_labels;
    LibDef* library;
};
static_assert(sizeof(ProcDef) == 32 && offsetof(ProcDef, esp_size) == 8 && offsetof(ProcDef, hash) == 12 &&
              offsetof(ProcDef, name) == 16 && offsetof(ProcDef, param_count) == 20 &&
              offsetof(ProcDef, param_labels) == 24 && offsetof(ProcDef, library) == 28);

// resource: 0 name p | 4 source p | 8 size i   (12)
struct ResourceDef {
    char* name;
    uint8_t* source;
    int32_t size;
};
static_assert(sizeof(ResourceDef) == 12);

struct UnitDef {
    int32_t id;
    char* name;
};

// The string fields of an instance: every field in the `ofields` of `cls`
// and of each base holds a pointer to an RtString of its own. Inline: each
// object's creation and release walks them.
// Calls f with the slot of every laid-out string field.
template <class F>
void for_each_string_field(ClassDef* cls, void* obj, F f) {
    for (ClassDef* c = cls; c; c = c->base_class) {
        CPointerList* list = c->ofields;
        if (!list) continue;
        for (int32_t i = 0; i < list->Count; ++i) {
            auto* m = static_cast<MemberDef*>(list->Data[i]);
            if (m && m->address >= 0) f(reinterpret_cast<RtString**>(static_cast<char*>(obj) + m->address));
        }
    }
}
// Gives each a fresh RtString, in the block at `obj`.
inline void init_string_fields(ClassDef* cls, void* obj) {
    for_each_string_field(cls, obj, [](RtString** slot) {
        if (!*slot) *slot = RtString::create();
    });
}
// Releases the strings that init_string_fields made.
inline void free_string_fields(ClassDef* cls, void* obj) {
    for_each_string_field(cls, obj, [](RtString** slot) {
        RtString::destroy(*slot);
        *slot = nullptr;
    });
}

}  // namespace qob
