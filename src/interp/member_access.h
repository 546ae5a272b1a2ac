// Member access by name: the fields and properties of an object found by
// their names up its class chain, and their values moved between the object
// and an evaluation stack by the member's type letter. Compiled code never
// needs this (its field operands are offsets); the library's
// GetObjProp/SetObjProp family, the window host (FHandle, FPaintStyle) and
// the markup reader do.
//
// Lookup. Names are 8-bit text in the system ANSI code page (MemberName makes
// one from a script string) compared exactly, byte for byte, with the
// declared names:
//   1. start at the given class, or at the object's own (its first word);
//   2. fields in `fields` order, properties in `properties` order; a property
//      counts only when it has the accessor the access needs (a getter to
//      get, a setter to set), otherwise the search goes on as if it were not
//      there; a field that is not laid out (an internal class's) is passed over;
//   3. nothing in this class: a struct ends the search, a class goes on with
//      its base.
// A lookup that finds nothing returns null; what then happens is the
// caller's to say (the std functions raise a script error naming the class
// and the member).
//
// Transfer by type letter (push_value / pop_value):
//
//   letter  get: pushed                      set: popped and stored
//   b       bool from the byte               bool as one byte, 0 or 1
//   c       int, the unsigned 16-bit value   int, low 16 bits
//   m       int, the signed 16-bit value     int, low 16 bits
//   e       int, the byte as signed          int, low 8 bits
//   i, n    int                              int
//   l       long                             long
//   d       double                           double
//   f       double, the float widened        double, rounded to float
//   p       pointer                          pointer
//   s       the text of the field's string   text copied into the field's string
//   t       method value                     method value
//
// Any other letter is a script error ("Unsupported type '<c>' of member
// <name>."), and so is a string field that holds no string ("String field
// not allocated."), as for compiled code.
//
// Properties (get_property / set_property): a Field accessor reads or writes
// its field by the property's letter; a Method accessor runs on the object
// with run_method from the calling frame, the getter leaving its result on
// the stack and the setter taking its argument from there. A method accessor
// whose method is virtual, override or abstract is looked up again by the
// NameHash of its name from the object's class (the override runs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/rt_string.h"
#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

// A member name in the form the lookups compare: 8-bit text. Made from a
// script string it is that string in the system ANSI code page (an ASCII
// name is taken over unit by unit, with no conversion call); it is a copy, so
// it stays valid when the string's stack cell is written again.
class MemberName {
  public:
    explicit MemberName(const RtString& name);
    explicit MemberName(const char* text);
    MemberName(const MemberName&) = delete;
    MemberName& operator=(const MemberName&) = delete;

    const char* data() const { return text_; }
    size_t size() const { return len_; }
    // Whether a declared (NUL-terminated) name is this name.
    bool is(const char* declared) const {
        if (!declared) return false;
        for (size_t k = 0; k < len_; ++k)
            if (declared[k] != text_[k] || declared[k] == 0) return false;
        return declared[len_] == 0;
    }

  private:
    char small_[48];
    std::string large_;
    const char* text_ = small_;
    size_t len_ = 0;
};

enum class MemberUse : uint8_t { get, set };

// The class in an object's first word (FClassInfo).
inline ClassDef* class_of(const void* obj) { return *static_cast<ClassDef* const*>(obj); }

// The field of that name in `cls` or up its chain (rules above), or null.
MemberDef* find_field(const ClassDef* cls, const MemberName& name);
// The property of that name that has the accessor `use` needs, or null.
MemberDef* find_property(const ClassDef* cls, const MemberName& name, MemberUse use);

// Pushes the value at `at` as the letter says / pops the top value into it.
void push_value(EvalStack* s, int letter, const void* at, const char* member_name);
void pop_value(EvalStack* s, int letter, void* at, const char* member_name);

// A field of `obj` (found by find_field): its value pushed / the top value
// popped into it.
void get_field(EvalStack* s, void* obj, const MemberDef* field);
void set_field(EvalStack* s, void* obj, const MemberDef* field);
// A property of `obj` (found by find_property with the same use) read through
// its getter (the value is pushed) / written through its setter (the value
// is taken from the top of the stack). Accessor methods run from `frame`.
void get_property(CallFrame* frame, void* obj, const MemberDef* prop);
void set_property(CallFrame* frame, void* obj, const MemberDef* prop);

}  // namespace qob
