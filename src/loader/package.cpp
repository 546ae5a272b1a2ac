/*
 * Keeps the declarations a load produces, answers lookups on them and passes on its reports.
 * Classes are found through a hash index beside the ordered list, while units, types and
 * enumerations are scanned by name. Records live in the arena, but the lists inside them do not,
 * so release_records must destroy those while the records still exist.
 */
#include "loader/package.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/name_hash.h"

namespace qob {

Package::~Package() { release_records(); }

void Package::release_records() {
    for (ClassDef* c : classes) {
        CPointerList::destroy(c->fields);
        CPointerList::destroy(c->properties);
        CPointerList::destroy(c->methods);
        CPointerList::destroy(c->ofields);
        c->fields = c->properties = c->methods = c->ofields = nullptr;
    }
    // With the vectors emptied, a second call, such as the destructor's, finds nothing to destroy.
    classes.clear();
    class_index_.clear();
    for (EnumDef* e : enums) CPointerList::destroy(e->members);
    enums.clear();
    types.clear();
    units.clear();
}

void Package::report(int code, ReportLevel level, int line, const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to 1023 characters. The text lives in this stack buffer, so a
    // receiver that keeps it must copy it.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (level == ReportLevel::ends_load) load_failed = true;
    if (reports) reports->report({code, level, false, line, buf});
}

void Package::report_box(int code, int line, const char* text) {
    load_failed = true;
    if (reports) reports->report({code, ReportLevel::ends_load, true, line, text});
}

int Package::unit_id(const char* name) {
    for (UnitDef* u : units)
        if (std::strcmp(u->name, name) == 0) return u->id;
    auto* u = arena.make<UnitDef>();
    // The id is the unit's position in units: the first gets 0, so entries must not be reordered
    // or removed singly.
    u->id = static_cast<int32_t>(units.size());
    u->name = arena.strdup(name);
    units.push_back(u);
    return u->id;
}

void Package::add_class(ClassDef* c) {
    classes.push_back(c);
    // emplace leaves an existing entry alone, so a later class with the same hash is listed in
    // classes but not found by hash.
    class_index_.emplace(c->hash, c);
}

ClassDef* Package::find_class(uint32_t hash) const {
    auto it = class_index_.find(hash);
    return it == class_index_.end() ? nullptr : it->second;
}
ClassDef* Package::find_class(const char* name) const { return find_class(name_hash(name)); }

TypeDef* Package::find_type(const char* name) const {
    for (TypeDef* t : types)
        if (std::strcmp(t->name, name) == 0) return t;
    return nullptr;
}

EnumDef* Package::find_enum(const char* name) const {
    for (EnumDef* e : enums)
        if (std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}

Instruction* Package::find_method_by_hash(uint32_t hash) const {
    MethodDef* m = assembly.find_method(hash);
    return m ? m->line : nullptr;
}
Instruction* Package::find_method_by_name(const char* name) const { return find_method_by_hash(name_hash(name)); }

int Package::line_of(const void* record) const {
    auto it = lines_.find(record);
    return it == lines_.end() ? -1 : it->second;
}

}  // namespace qob
