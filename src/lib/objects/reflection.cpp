// Classes, enumerations, types and units by name; the layout and release of
// classes that scripts build at run time.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/name_hash.h"
#include "host/runtime.h"
#include "interp/member_access.h"
#include "lib/objects/handlers.h"
#include "lib/std_group.h"
#include "loader/linker.h"

namespace qob::objects {

namespace {

Runtime& runtime() { return *Runtime::current; }

std::u16string name_of(const char* n) { return widen_narrow(n ? n : ""); }

[[noreturn]] __attribute__((noinline)) void refuse(const char16_t* fn, const std::u16string& why) {
    std::u16string text = fn;
    text += u": ";
    text += why;
    raise_script_error(text);
}

template <class T>
T* first_named(const std::vector<T*>& table, const MemberName& name) {
    for (T* r : table)
        if (name.is(r->name)) return r;
    return nullptr;
}

// The first member of that name in one of a class's lists, then in its bases'.
template <class List>
MemberDef* search_chain(const ClassDef* cls, const MemberName& name, List list) {
    for (const ClassDef* c = cls; c; c = c->base_class) {
        const CPointerList* l = list(c);
        for (int32_t i = 0; l && i < l->Count; ++i) {
            auto* m = static_cast<MemberDef*>(l->Data[i]);
            if (m && name.is(m->name)) return m;
        }
    }
    return nullptr;
}

int64_t round_up(int64_t v, int32_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

// ClassInfo(name) -> the class whose name has the string's NameHash, or null.
void std_class_info(CallFrame* f) {
    auto [name] = pop_args<RtString*>(f);
    push_pointer(f->stack, runtime().find_class(name_hash(name->chars(), static_cast<size_t>(name->len))));
}

// EnumInfo(name) -> the enumeration of that exact name, or null.
void std_enum_info(CallFrame* f) {
    auto [text] = pop_args<RtString*>(f);
    MemberName name(*text);
    push_pointer(f->stack, first_named(runtime().enums, name));
}

// TypeInfo(name) -> the type record of that exact name, or null.
void std_type_info(CallFrame* f) {
    auto [text] = pop_args<RtString*>(f);
    MemberName name(*text);
    push_pointer(f->stack, first_named(runtime().types, name));
}

// UnitInfo(id) -> the name of the unit with that id.
void std_unit_info(CallFrame* f) {
    auto [id] = pop_args<int32_t>(f);
    for (const UnitDef* u : runtime().units) {
        if (u->id != id) continue;
        std::u16string name = name_of(u->name);
        push_string(f->stack, name.data(), name.size());
        return;
    }
    refuse(u"UnitInfo", u"no unit has the id " + widen_narrow(std::to_string(id).c_str()) + u".");
}

// enum_value(enumeration, name, address of an int): the value of the member
// of that name is written to the address; nothing when there is none.
void std_enum_value(CallFrame* f) {
    auto [e, name, out] = pop_args<NotNull<EnumDef>, RtString*, NotNull<int32_t>>(f);
    int32_t v;
    if (enum_value(e, name->chars(), static_cast<size_t>(name->len), v)) std::memcpy(out.p, &v, sizeof v);
}

// class_search_field / class_search_prop(class, name) -> the first field /
// property of that name in the class, then in each base, or null.
void std_class_search_field(CallFrame* f) {
    auto [cls, text] = pop_args<NotNull<ClassDef>, RtString*>(f);
    MemberName name(*text);
    push_pointer(f->stack, search_chain(cls, name, [](const ClassDef* c) { return c->fields; }));
}
void std_class_search_prop(CallFrame* f) {
    auto [cls, text] = pop_args<NotNull<ClassDef>, RtString*>(f);
    MemberName name(*text);
    push_pointer(f->stack, search_chain(cls, name, [](const ClassDef* c) { return c->properties; }));
}

// class_search_method(class, name) -> the header the method lookup by short
// name finds up the chain, or null.
void std_class_search_method(CallFrame* f) {
    auto [cls, name] = pop_args<NotNull<ClassDef>, RtString*>(f);
    push_pointer(f->stack, find_method(cls, name_hash(name->chars(), static_cast<size_t>(name->len))));
}

// class_calc_size(class): lays the fields out after the base's size, each
// aligned to its width; the size is rounded up to the largest width. The
// class is checked whole first, so a refused one is left as it was.
void std_class_calc_size(CallFrame* f) {
    auto [cls] = pop_args<NotNull<ClassDef>>(f);
    const CPointerList* l = cls->fields;
    const ClassDef* base = cls->base_class;
    if (base) checked_pointer(base);
    int32_t count = l ? l->Count : 0;
    std::vector<int32_t> address(static_cast<size_t>(count > 0 ? count : 0));
    int64_t offset = base ? base->size : 0;
    int32_t largest = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* m = static_cast<MemberDef*>(checked_pointer(l->Data[i]));
        std::u16string field = name_of(cls->name) + u"." + name_of(m->name);
        int32_t w = type_width(m->type);
        if (w == 0) refuse(u"class_calc_size", u"field " + field + u" has a type without a width.");
        int64_t size;
        if (m->array_length == 0) {
            size = w;
        } else if (m->array_length == -1) {
            auto* s = static_cast<const ClassDef*>(m->info);
            if (!s || in_null_page(s)) refuse(u"class_calc_size", u"field " + field + u" embeds no struct.");
            size = s->size;
        } else if (m->array_length > 0) {
            size = static_cast<int64_t>(w) * m->array_length;
        } else {
            refuse(u"class_calc_size", u"field " + field + u" has a negative array length.");
        }
        offset = round_up(offset, w);
        if (size < 0 || offset + size > INT32_MAX - 8)
            refuse(u"class_calc_size", u"the class is too large at field " + field + u".");
        address[static_cast<size_t>(i)] = static_cast<int32_t>(offset);
        offset += size;
        if (w > largest) largest = w;
    }
    for (int32_t i = 0; i < count; ++i) static_cast<MemberDef*>(l->Data[i])->address = address[static_cast<size_t>(i)];
    cls->size = static_cast<int32_t>(count > 0 ? round_up(offset, largest) : offset);
}

// class_finalize(class): frees the member records of a class a script built
// (names, fields, property records with their accessor records and default
// values, the lists); the class record itself stays. The loader's classes
// and records are refused, and so is a record that the runtime heap owns,
// before anything is freed.
void std_class_finalize(CallFrame* f) {
    ClassDef* cls = std::get<0>(pop_args<NotNull<ClassDef>>(f));
    Runtime& rt = runtime();
    if (std::find(rt.classes.begin(), rt.classes.end(), cls) != rt.classes.end() || rt.arena.contains(cls))
        refuse(u"class_finalize", u"the class " + name_of(cls->name) + u" belongs to the package.");
    // Everything to free, each block once; checked before the first is freed.
    std::vector<void*> blocks;
    auto take = [&](void* p) {
        if (!p || std::find(blocks.begin(), blocks.end(), p) != blocks.end()) return;
        if (in_null_page(p) || heap::owns(p) || rt.arena.contains(p))
            refuse(u"class_finalize", u"a record of the class " + name_of(cls->name) + u" is not native memory.");
        blocks.push_back(p);
    };
    for (CPointerList* l : {cls->fields, cls->ofields, cls->properties, cls->methods}) {
        if (!l) continue;
        checked_pointer(l);
        take(l);
        take(l->Data);
    }
    for (CPointerList* l : {cls->fields, cls->properties}) {
        for (int32_t i = 0; l && i < l->Count; ++i) {
            auto* m = static_cast<MemberDef*>(checked_pointer(l->Data[i]));
            take(m->name);
            for (PropAttrib* a : {m->read, m->write}) {
                if (!a) continue;
                checked_pointer(a);
                take(a->name);
                take(a);
            }
            take(m->default_value);
            take(m);
        }
    }
    take(cls->name);
    // Nothing that follows can fail.
    for (void* p : blocks) std::free(p);
    cls->fields = cls->ofields = cls->properties = cls->methods = nullptr;
    cls->name = nullptr;
}

// The package-text tokenizer's state has no layout a script could rely on:
// the function exists only to say so.
void std_token_parser_next(CallFrame* f) {
    pop_args<void*>(f);
    raise_script_error(u"token_parser_next is not supported.");
}

}  // namespace qob::objects
