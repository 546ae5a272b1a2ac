// Objects by run-time class, class tests, method values and members by name.
#include <cstring>
#include <string>

#include "core/heap.h"
#include "core/name_hash.h"
#include "host/runtime.h"
#include "interp/combined_ops.h"
#include "interp/execute.h"
#include "interp/member_access.h"
#include "interp/named_std.h"
#include "lib/objects/handlers.h"
#include "lib/std_group.h"
#include "loader/linker.h"
#include "loader/opcodes.h"
#include "platform/platform.h"

namespace qob::objects {

namespace {

std::u16string name_of(const ClassDef* c) { return widen_narrow(c && c->name ? c->name : ""); }

[[noreturn]] __attribute__((noinline)) void not_live(const char16_t* fn) {
    std::u16string text = fn;
    text += u": the address is not a live object.";
    raise_script_error(text);
}

// "No <what> <name> in class <class>."
[[noreturn]] __attribute__((noinline)) void member_not_found(const char16_t* what, const MemberName& name,
                                                              const ClassDef* cls) {
    std::u16string text = u"No ";
    text += what;
    text += u' ';
    text += name.text();
    text += u" in class ";
    text += name_of(cls);
    text += u'.';
    raise_script_error(text);
}

// The object a handler works on; one in the null page is refused. With
// `value_below`, the value under the arguments goes too (a refused setter
// takes all its arguments).
void* checked_object(EvalStack* s, void* obj, bool value_below = false) {
    if (in_null_page(obj)) {
        if (value_below) pop_cell(s);
        null_pointer_access();
    }
    return obj;
}

// The string fields of `cls` and its bases lie inside a block of `size` bytes.
bool string_fields_fit(const ClassDef* cls, size_t size) {
    for (const ClassDef* c = cls; c; c = c->base_class) {
        const CPointerList* l = c->ofields;
        for (int32_t i = 0; l && i < l->Count; ++i) {
            auto* m = static_cast<const MemberDef*>(l->Data[i]);
            if (m && m->address >= 0 && static_cast<size_t>(m->address) + sizeof(RtString*) > size) return false;
        }
    }
    return true;
}

[[noreturn]] __attribute__((noinline)) void bad_method_value(const PMethod& m, const char16_t* fn) {
    std::u16string text = fn;
    text += m.Method ? u" of a value that is no method." : u" of a null method value.";
    raise_script_error(text);
}

// The header a method value names; a null or foreign value is refused.
inline Instruction* method_of_value(const PMethod& m, const char16_t* fn) {
    Instruction* h = m.Method;
    if (__builtin_expect(in_null_page(h) || (h->opcode != op_prepared_method && h->opcode != op_method), 0))
        bad_method_value(m, fn);
    return h;
}

}  // namespace

// --- objects ------------------------------------------------------------------

// New(constructor arguments..., class) -> object: make_object (a struct gives
// zeroed memory with its strings, a native pointer class its factory's block).
void std_new(CallFrame* f) {
    auto [cls] = pop_args<ClassDef*>(f);
    if (cls) checked_pointer(cls);
    make_object(cls, f);
}

// object_free(object): destructors, strings, block. Null does nothing; any
// address that is not a live object is refused.
void std_object_free(CallFrame* f) {
    auto [obj] = pop_args<void*>(f);
    if (!obj) return;
    checked_object(f->stack, obj);
    if (!is_live_object(obj)) not_live(u"object_free");
    release_object(obj, f);
}

// Free(object, class): the string fields of `class` and its bases, then the
// block; no destructor runs (records of run-time classes). The object must be
// live and the class's fields inside its block.
void std_free_record(CallFrame* f) {
    auto [obj, cls] = pop_args<void*, NotNull<ClassDef>>(f);
    if (!obj) return;
    checked_object(f->stack, obj);
    if (!is_live_object(obj)) not_live(u"Free");
    size_t size = heap::object_size(obj);
    if (cls->size < 0 || static_cast<size_t>(cls->size) > size || !string_fields_fit(cls, size)) {
        std::u16string text = u"Free: the class ";
        text += name_of(cls);
        text += u" does not fit the object.";
        raise_script_error(text);
    }
    free_string_fields(cls, obj);
    free_object_block(obj);
}

// object_class_name(object) -> the name of its class.
void std_object_class_name(CallFrame* f) {
    auto [obj] = pop_args<NotNull<void>>(f);
    std::u16string name = name_of(class_of(obj));
    push_string(f->stack, name.data(), name.size());
}

// object_class_name_is(name, object) -> whether its class has that name,
// every character compared (each byte of the class name as the unit of the
// same value).
void std_object_class_name_is(CallFrame* f) {
    auto [name, obj] = pop_args<RtString*, NotNull<void>>(f);
    const ClassDef* c = class_of(obj);
    const char* n = c && c->name ? c->name : "";
    int32_t k = 0;
    while (k < name->len && n[k] && static_cast<unsigned char>(n[k]) == name->data[k]) ++k;
    push_bool(f->stack, k == name->len && n[k] == 0);
}

// object_inherited_class(class, object) -> whether the object's class is
// `class` or derives from it.
void std_object_inherited_class(CallFrame* f) {
    auto [cls, obj] = pop_args<ClassDef*, NotNull<void>>(f);
    push_bool(f->stack, cls && inherits(class_of(obj), cls));
}

// --- method values ---------------------------------------------------------------

// Method(name, target) -> {the method of that qualified name, target}, or
// the null method value.
void std_method(CallFrame* f) {
    auto [name, target] = pop_args<RtString*, void*>(f);
    Runtime* rt = Runtime::current;
    Instruction* m = rt ? rt->find_method_by_hash(name_hash(name->chars(), static_cast<size_t>(name->len))) : nullptr;
    push_method(f->stack, m, m ? target : nullptr);
}

// Call(arguments..., method value) -> the method's result: runs it on its
// target in a frame whose caller is the calling frame, so an exception it
// does not handle goes to the caller's try.
void std_call(CallFrame* f) {
    PMethod m = pop_method(f->stack);
    run_method(method_of_value(m, u"Call"), m.Target, f);
}

// CallVirt: as Call, but a virtual (override, abstract) method runs as the
// target's class overrides it.
void std_call_virt(CallFrame* f) {
    PMethod m = pop_method(f->stack);
    Instruction* h = method_of_value(m, u"CallVirt");
    const MethodDef* md = method_of(h);
    if (md->modifier != modifier_none) {
        const char* full = md->name ? md->name : "";
        const char* sep = std::strstr(full, "::");
        std::u16string short_name = widen_narrow(sep ? sep + 2 : full);
        if (in_null_page(m.Target)) raise_script_error(u"CallVirt of " + short_name + u" on a null object.");
        Instruction* v = find_method(class_of(m.Target), md->name_hash);
        if (!v)
            raise_script_error(u"Virtual method " + short_name + u" not found in class " +
                               name_of(class_of(m.Target)) + u".");
        h = v;
    }
    run_method(h, m.Target, f);
}

// --- members by name ----------------------------------------------------------------

namespace {

enum class ByName : uint8_t { get_prop, set_prop, get_field, set_field };

// The member a call site found before for this class, or null. The three
// words are written and read one by one; a set that mixes two writes fails
// the check (the check word is a bijection of the member, so it only
// matches a member with its own class), and then the site looks up again.
uint32_t site_check(uint32_t cls, uint32_t member) { return cls ^ ((member << 13) | (member >> 19)) ^ 0x5A5A5A5Au; }

MemberDef* site_member(Instruction* site, const ClassDef* cls) {
    uint32_t c = __atomic_load_n(&site[0].op.w.lo, __ATOMIC_RELAXED);
    uint32_t m = __atomic_load_n(&site[0].op.w.hi, __ATOMIC_RELAXED);
    uint32_t k = __atomic_load_n(&site[1].op.w.lo, __ATOMIC_RELAXED);
    if (c != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cls)) || !m || k != site_check(c, m)) return nullptr;
    return reinterpret_cast<MemberDef*>(static_cast<uintptr_t>(m));
}

// Remembers the member of a class of the package (whose records live as
// long as the code; a class made at run time can be finalized). A site that
// meets many classes stops trying after a while.
constexpr uint32_t kSiteMisses = 16;
void remember(Instruction* site, const ClassDef* cls, const MemberDef* member) {
    uint32_t word = __atomic_load_n(&site[1].op.w.hi, __ATOMIC_RELAXED);   // form << 8 | misses
    if ((word & 0xFF) >= kSiteMisses) return;
    __atomic_store_n(&site[1].op.w.hi, word + 1, __ATOMIC_RELAXED);
    Runtime* rt = Runtime::current;
    if (!rt || !rt->arena.contains(cls)) return;
    auto c = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cls));
    auto m = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(member));
    __atomic_store_n(&site[0].op.w.lo, c, __ATOMIC_RELAXED);
    __atomic_store_n(&site[0].op.w.hi, m, __ATOMIC_RELAXED);
    __atomic_store_n(&site[1].op.w.lo, site_check(c, m), __ATOMIC_RELAXED);
}

// The body of every by-name function. `text` is the member name, already
// popped (or the literal of the code, with `site` its ldstr); the object,
// the start class and a value to set are still on the stack. A refused
// setter takes its value off the stack too.
template <ByName what, bool start>
__attribute__((always_inline)) inline void by_name(CallFrame* f, const RtString& text, Instruction* site) {
    constexpr bool set = what == ByName::set_prop || what == ByName::set_field;
    constexpr bool prop = what == ByName::get_prop || what == ByName::set_prop;
    EvalStack* s = f->stack;
    ClassDef* first = start ? static_cast<ClassDef*>(pop_pointer(s)) : nullptr;
    if (first && in_null_page(first)) {
        pop_cell(s);   // the object, as checked_object drops what lies below it
        if (set) pop_cell(s);
        null_pointer_access();
    }
    void* obj = checked_object(s, pop_pointer(s), set);
    ClassDef* cls = first ? first : class_of(obj);
    MemberDef* m = site ? site_member(site, cls) : nullptr;
    if (__builtin_expect(!m, 0)) {
        MemberName name(text);
        if (prop)
            m = find_property(cls, name, set ? MemberUse::set : MemberUse::get);
        else
            m = find_field(cls, name);
        if (!m) {
            if (set) pop_cell(s);
            member_not_found(prop ? (set ? u"writable property" : u"readable property") : u"field", name, cls);
        }
        if (site) remember(site, cls, m);
    }
    if (what == ByName::get_prop) return get_property_fast(f, obj, m);
    if (what == ByName::set_prop) return set_property_fast(f, obj, m);
    if (what == ByName::get_field) return get_field(s, obj, m);
    set_field(s, obj, m);
}

template <ByName what, bool start>
void by_name_std(CallFrame* f) {
    RtString& name = pop_string(f->stack);
    by_name<what, start>(f, name, nullptr);
}

}  // namespace

// GetObjProp(object, name) -> value; SetObjProp(value, object, name).
void std_get_obj_prop(CallFrame* f) { by_name_std<ByName::get_prop, false>(f); }
void std_set_obj_prop(CallFrame* f) { by_name_std<ByName::set_prop, false>(f); }
// GetPropValue(object, start class, name), SetPropValue(value, object, start
// class, name): the search begins at the start class (the object's own when
// null).
void std_get_prop_value(CallFrame* f) { by_name_std<ByName::get_prop, true>(f); }
void std_set_prop_value(CallFrame* f) { by_name_std<ByName::set_prop, true>(f); }
// GetObjField(object, name), SetObjField(value, object, name), and the
// start-class forms GetFieldValue and SetFieldValue.
void std_get_obj_field(CallFrame* f) { by_name_std<ByName::get_field, false>(f); }
void std_set_obj_field(CallFrame* f) { by_name_std<ByName::set_field, false>(f); }
void std_get_field_value(CallFrame* f) { by_name_std<ByName::get_field, true>(f); }
void std_set_field_value(CallFrame* f) { by_name_std<ByName::set_field, true>(f); }

// IsPublishedProp(object, name) -> whether its class or a base declares a
// published property of that name.
void std_is_published_prop(CallFrame* f) {
    auto [obj, text] = pop_args<NotNull<void>, RtString*>(f);
    MemberName name(*text);
    bool found = false;
    for (const ClassDef* c = class_of(obj); c && !found; c = c->base_class) {
        const CPointerList* l = c->properties;
        for (int32_t i = 0; l && i < l->Count && !found; ++i) {
            auto* m = static_cast<const MemberDef*>(l->Data[i]);
            found = m && m->access == 0 && name.is(m->name);
        }
    }
    push_bool(f->stack, found);
}

}  // namespace qob::objects

namespace qob {

namespace {
using objects::ByName;
using objects::by_name;
// The forms, numbered from 1 in this order.
constexpr StdHandler kNamedForms[] = {
    objects::std_get_obj_prop,   objects::std_set_obj_prop,  objects::std_get_prop_value, objects::std_set_prop_value,
    objects::std_get_obj_field,  objects::std_set_obj_field, objects::std_get_field_value, objects::std_set_field_value,
};
}  // namespace

uint32_t named_std_form(StdHandler h) {
    for (uint32_t i = 0; i < sizeof kNamedForms / sizeof kNamedForms[0]; ++i)
        if (kNamedForms[i] == h) return i + 1;
    return 0;
}

void named_std_call(CallFrame* f, Instruction* site) {
    const RtString& name = *static_cast<const RtString*>(site->ptr);
    switch (site[1].op.w.hi >> 8) {   // the form, set with the combined opcode
        case 1: return by_name<ByName::get_prop, false>(f, name, site);
        case 2: return by_name<ByName::set_prop, false>(f, name, site);
        case 3: return by_name<ByName::get_prop, true>(f, name, site);
        case 4: return by_name<ByName::set_prop, true>(f, name, site);
        case 5: return by_name<ByName::get_field, false>(f, name, site);
        case 6: return by_name<ByName::set_field, false>(f, name, site);
        case 7: return by_name<ByName::get_field, true>(f, name, site);
        default: return by_name<ByName::set_field, true>(f, name, site);
    }
}

}  // namespace qob
