#include "loader/linker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "core/name_hash.h"
#include "loader/opcodes.h"
#include "loader/package.h"

namespace qob {

namespace {
// For v not negative: round_up(5, 4) is (5 + 3) / 4 * 4 = 8. An alignment of 0 or 1 returns v as
// it is, which also avoids dividing by zero.
int64_t round_up(int64_t v, int32_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }
// The layout is computed in 64 bits and refused beyond what a size or an
// address holds, instead of wrapping.
constexpr int64_t kMaxObjectSize = INT32_MAX;
}  // namespace

// Instance data begins where the base's ends, so a base must precede its derived classes in
// rt.classes; the metadata reader looks the base up before registering the class. Each call lays
// out the whole list again, which covers classes added by a later section. An error does not stop
// the walk, so one load can report several fields.
bool layout_classes(Package& rt) {
    std::unordered_set<const ClassDef*> laid_out;
    bool ok = true;
    for (ClassDef* c : rt.classes) {
        if (c->internal_class) continue;
        int64_t offset = c->base_class ? c->base_class->size : 0;
        int32_t largest = 0;
        CPointerList* f = c->fields;
        for (int32_t i = 0; i < f->Count; ++i) {
            auto* m = static_cast<MemberDef*>(f->Data[i]);
            int32_t w = type_width(m->type);
            int64_t size;
            if (m->array_length == 0) {
                size = w;
            } else if (m->array_length == -1) {
                // Length -1 is what the metadata reader stores for "new": the struct lies inside
                // the object, so its final size is needed here. info points to a ClassDef only for
                // member_object, hence the test before the cast.
                auto* s = m->kind == member_object ? static_cast<const ClassDef*>(m->info) : nullptr;
                if (!s || !laid_out.count(s)) {
                    rt.report(kLoadingError, ReportLevel::ends_load, rt.line_of(m), "Undefined struct for field <%s.%s>",
                              c->name, m->name);
                    ok = false;
                    size = 0;
                } else {
                    size = s->size;
                }
            } else if (m->array_length > 0) {
                size = static_cast<int64_t>(w) * m->array_length;
            } else {
                rt.report(kLoadingError, ReportLevel::ends_load, rt.line_of(m), "Bad array length for field <%s.%s>",
                          c->name, m->name);
                ok = false;
                size = 0;
            }
            // Widths up to 8 align to themselves, wider ones to single bytes. A 1-wide field
            // followed by a 4-wide one gets addresses 0 and 4, and the class size is 8.
            int32_t align = w > 8 ? 1 : w;
            offset = round_up(offset, align);
            if (offset + size > kMaxObjectSize - 8) {   // room for the final rounding
                rt.report(kLoadingError, ReportLevel::ends_load, rt.line_of(m), "Class too large at field <%s.%s>",
                          c->name, m->name);
                ok = false;
                // Starting again from 0 keeps the remaining addresses within 32 bits; the result
                // is already false.
                offset = size = 0;
            }
            m->address = static_cast<int32_t>(offset);
            offset += size;
            if (align > largest) largest = align;
        }
        // Only own fields count towards the rounding. After a base of 12 bytes, a single 8-wide
        // field goes to 16 and the size becomes 24; without fields the base's size is taken over
        // unchanged.
        c->size = static_cast<int32_t>(f->Count == 0 ? (c->base_class ? c->base_class->size : 0)
                                                     : round_up(offset, largest));
        // Inserted after its fields are done, so a struct that embeds itself is reported as
        // undefined.
        laid_out.insert(c);
    }
    return ok;
}

Instruction* find_method(const ClassDef* cls, uint32_t hash) {
    for (const ClassDef* c = cls; c; c = c->base_class) {
        const CPointerList* l = c->methods;
        // The metadata reader gives structs no method list.
        if (!l) continue;
        for (int32_t i = 0; i < l->Count; ++i) {
            auto* m = static_cast<const MethodDef*>(l->Data[i]);
            if (m->name_hash == hash) return m->line;
        }
    }
    return nullptr;
}

bool inherits(const ClassDef* cls, uint32_t hash) {
    for (const ClassDef* c = cls; c; c = c->base_class)
        if (c->hash == hash) return true;
    return false;
}

bool inherits(const ClassDef* cls, const ClassDef* base) {
    for (const ClassDef* c = cls; c; c = c->base_class)
        if (c == base) return true;
    return false;
}

MemberDef* own_field(const ClassDef* cls, const char* name) {
    const CPointerList* f = cls->fields;
    for (int32_t i = 0; f && i < f->Count; ++i) {
        auto* m = static_cast<MemberDef*>(f->Data[i]);
        if (m->name[0] != name[0]) continue;
        // Stops at the first difference or at the end of a; the names are equal only if both stop
        // on NUL. "ab" against "abc" stops at NUL and 'c', so it fails.
        const char *a = m->name, *b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return m;
    }
    return nullptr;
}

bool enum_value(const EnumDef* e, const char16_t* name, size_t n, int32_t& value) {
    const CPointerList* l = e->members;
    for (int32_t i = 0; l && i < l->Count; ++i) {
        auto* m = static_cast<const EnumMember*>(l->Data[i]);
        // name is counted, not terminated. Leaving the loop at a member's NUL prevents reading
        // beyond a shorter member name, and the test for NUL at n rejects longer ones. value is
        // written only on a match.
        size_t k = 0;
        for (; k < n; ++k)
            if (static_cast<unsigned char>(m->name[k]) != name[k] || m->name[k] == 0) break;
        if (k == n && m->name[n] == 0) {
            value = m->value;
            return true;
        }
    }
    return false;
}

void link_accessors(Package& rt) {
    ClassDef* cclass = rt.find_class(name_hash("CClass"));
    for (ClassDef* c : rt.classes) {
        c->FClassInfo = cclass;
        if (c->internal_class || !c->properties) continue;
        for (int32_t i = 0; i < c->properties->Count; ++i) {
            auto* p = static_cast<MemberDef*>(c->properties->Data[i]);
            for (PropAttrib* a : {p->read, p->write}) {
                if (!a) continue;
                MemberDef* field = nullptr;
                // Fields of the whole base chain are tried before any method, so an inherited
                // field wins over a method of the class itself.
                for (const ClassDef* k = c; k && !field; k = k->base_class) field = own_field(k, a->name);
                if (field) {
                    a->type = prop_field;
                    a->ptr = field;
                } else {
                    a->type = prop_method;
                    // With no such method either, ptr becomes null while the type still says
                    // prop_method.
                    a->ptr = find_method(c, name_hash(a->name));
                }
            }
        }
    }
}

bool bind_constructors(Package& rt) {
    std::string name;
    for (ClassDef* c : rt.classes) {
        if (c->internal_class || c->is_struct) continue;
        // For a class Foo the names looked up are "Foo::Foo" and "Foo::~Foo". A missing destructor
        // is accepted and leaves null; a missing constructor ends the pass.
        name.assign(c->name).append("::").append(c->name);
        c->constructor = rt.find_method_by_name(name.c_str());
        name.assign(c->name).append("::~").append(c->name);
        c->destructor = rt.find_method_by_name(name.c_str());
        if (!c->constructor) {
            std::string text = std::string("Class constructor not found! <") + c->name + ">";
            rt.report_box(kLoadingError, rt.line_of(c), text.c_str());
            return false;
        }
    }
    return true;
}

void link_class_operands(Package& rt) {
    const ClassDef* exception = rt.find_class("Exception");
    for (Instruction* in : rt.assembly.linked_operands) {
        if (in->opcode == op_libproc) continue;   // the Runtime's, once the procedures are bound
        ClassDef* c = rt.find_class(in->op.u);
        in->ptr = c;
        if (!c)
            rt.report(kLoadingError, ReportLevel::goes_on, in->line, "Undefined class <%s>", in->name ? in->name : "");
        else if (in->opcode == op_throw && exception && !inherits(c, exception))
            // The runtime reads and writes the message and trace fields of
            // what is thrown: only an Exception has them.
            rt.report_box(kLoadingError, in->line,
                          (std::string("Thrown class <") + (c->name ? c->name : "") + "> does not derive from Exception")
                              .c_str());
    }
}

}  // namespace qob
