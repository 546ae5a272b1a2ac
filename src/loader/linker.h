// Linking: instance layout, property accessors, constructors and
// destructors, class operands, and the by-name lookups used at load time, by
// the interpreter and by the library. (Procedure operands and the Global
// instance belong to the Runtime.)
#pragma once
#include <cstdint>

#include "loader/records.h"

namespace qob {

class Package;

// Lays out every class and struct that is not internal, in declaration order.
// False when a field embeds a struct that is not laid out (reported).
bool layout_classes(Package& pkg);
void link_accessors(Package& pkg);
// False at the first class without a constructor (after its message box).
bool bind_constructors(Package& pkg);
// ldcls, newobj, create, throw: the class of the operand's hash.
void link_class_operands(Package& pkg);

// Method of a short-name hash in a class or its bases (registration order,
// most derived first); the header Instruction or null.
Instruction* find_method(const ClassDef* cls, uint32_t short_name_hash);
// Whether the class or one of its bases has this hash / is this class.
bool inherits(const ClassDef* cls, uint32_t hash);
bool inherits(const ClassDef* cls, const ClassDef* base);
// Own field by exact name (not the bases').
MemberDef* own_field(const ClassDef* cls, const char* name);
// Enumeration member by a UTF-16 name compared with the 8-bit member names.
bool enum_value(const EnumDef* e, const char16_t* name, size_t n, int32_t& value);

}  // namespace qob
