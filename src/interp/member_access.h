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
#include <cstring>
#include <string>

#include "core/rt_string.h"
#include "interp/eval_stack.h"
#include "interp/stack_ops.h"
#include "loader/records.h"

namespace qob {

// A member name as the lookups compare it: 8-bit text in the system ANSI
// code page. Made from a script string it is a view of that string's
// characters: ASCII units (the same in every ANSI code page) are compared
// with the declared bytes as they are, and only a name that is not ASCII is
// converted (once, when a comparison first needs it). A view is valid while
// the string is: the lookups are done before anything is pushed that could
// write the string's stack cell again.
class MemberName {
  public:
    explicit MemberName(const RtString& name) : wide_(name.chars()), wide_len_(static_cast<size_t>(name.len)) {}
    explicit MemberName(const char* text);
    ~MemberName() {
        if (converted_) release();
    }
    MemberName(const MemberName&) = delete;
    MemberName& operator=(const MemberName&) = delete;

    // Whether a declared (NUL-terminated) name is this name.
    bool is(const char* declared) const {
        if (!declared) return false;
        if (narrow_) return is_narrow(declared);
        const auto* d = reinterpret_cast<const unsigned char*>(declared);
        for (const char16_t *w = wide_, *end = w + wide_len_; w != end; ++w, ++d) {
            unsigned b = *d;
            // One test for a difference, the declared name's end and a byte
            // beyond ASCII: equal ASCII so far, a difference at an ASCII unit
            // decides; a unit or byte beyond ASCII is for the converted name.
            if (__builtin_expect(b != *w || b - 1u >= 0x7Fu, 0))
                return (*w >= 0x80 || (b == *w && b != 0)) && matches_converted(declared);
        }
        return *d == 0;
    }
    // The name as UTF-16, for messages.
    std::u16string text() const;

  private:
    bool is_narrow(const char* declared) const {
        const char* t = narrow_;
        size_t n = narrow_len_;
        for (size_t k = 0; k < n; ++k)
            if (declared[k] == 0 || declared[k] != t[k]) return false;
        return declared[n] == 0;
    }
    bool matches_converted(const char* declared) const;
    void release();

    const char16_t* wide_ = nullptr;     // the script string's units, or null
    size_t wide_len_ = 0;
    mutable const char* narrow_ = nullptr;   // the 8-bit text, given or converted
    mutable size_t narrow_len_ = 0;
    mutable char* converted_ = nullptr;      // owned, when narrow_ had to be made
};

enum class MemberUse : uint8_t { get, set };

// The class in an object's first word (FClassInfo).
inline ClassDef* class_of(const void* obj) { return *static_cast<ClassDef* const*>(obj); }

// The field of that name in `cls` or up its chain (rules above), or null.
inline MemberDef* find_field(const ClassDef* cls, const MemberName& name) {
    for (const ClassDef* c = cls; c; c = c->is_struct ? nullptr : c->base_class) {
        const CPointerList* l = c->fields;
        for (int32_t i = 0, n = l ? l->Count : 0; i < n; ++i) {
            auto* m = static_cast<MemberDef*>(l->Data[i]);
            if (m && m->address >= 0 && name.is(m->name)) return m;
        }
    }
    return nullptr;
}

// The property of that name that has the accessor `use` needs, or null.
inline MemberDef* find_property(const ClassDef* cls, const MemberName& name, MemberUse use) {
    for (const ClassDef* c = cls; c; c = c->is_struct ? nullptr : c->base_class) {
        const CPointerList* l = c->properties;
        for (int32_t i = 0, n = l ? l->Count : 0; i < n; ++i) {
            auto* m = static_cast<MemberDef*>(l->Data[i]);
            if (m && (use == MemberUse::get ? m->read : m->write) && name.is(m->name)) return m;
        }
    }
    return nullptr;
}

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

// get_property / set_property with the common case inline: an int property
// bound to a field (and, to set, an int on top of the stack).
inline void get_property_fast(CallFrame* frame, void* obj, const MemberDef* prop) {
    const PropAttrib* a = prop->read;
    auto* field = static_cast<const MemberDef*>(a->ptr);
    if (__builtin_expect(a->type == prop_field && field && field->address >= 0 &&
                             (prop->type == tc_int || prop->type == tc_native), 1)) {
        int32_t v;
        std::memcpy(&v, static_cast<const char*>(obj) + field->address, sizeof v);
        return push_int(frame->stack, v);
    }
    get_property(frame, obj, prop);
}
inline void set_property_fast(CallFrame* frame, void* obj, const MemberDef* prop) {
    const PropAttrib* a = prop->write;
    auto* field = static_cast<const MemberDef*>(a->ptr);
    EvalStack* s = frame->stack;
    if (__builtin_expect(a->type == prop_field && field && field->address >= 0 &&
                             (prop->type == tc_int || prop->type == tc_native) && s->top_is(vt_int), 1)) {
        int32_t v = s->cells[--s->count].as_int();
        std::memcpy(static_cast<char*>(obj) + field->address, &v, sizeof v);
        return;
    }
    set_property(frame, obj, prop);
}

}  // namespace qob
