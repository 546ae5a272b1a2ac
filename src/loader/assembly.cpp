/*
 * Keeps the method table with its hash index, and owns the resource records, whose name and bytes
 * are separate heap blocks freed with them.
 */
#include "loader/assembly.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qob {

Assembly::Assembly() = default;

Assembly::~Assembly() {
    for (ResourceDef* r : resources_) {
        std::free(r->source);
        std::free(r->name);
        std::free(r);
    }
}

void Assembly::add_method(MethodDef* m) {
    methods_.push_back(m);
    if (!find_method(m->hash)) method_index_.insert(m->hash, m);   // the first method of a hash is kept
}

ResourceDef* Assembly::find_resource(const char* name) const {
    for (ResourceDef* r : resources_)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

ResourceDef* Assembly::append_resource(const char* name) {
    auto* r = static_cast<ResourceDef*>(std::calloc(1, sizeof(ResourceDef)));
    if (!r) throw std::bad_alloc();
    size_t n = std::strlen(name);
    r->name = static_cast<char*>(std::malloc(n + 1));
    if (!r->name) {
        std::free(r);
        throw std::bad_alloc();
    }
    std::memcpy(r->name, name, n + 1);
    resources_.push_back(r);
    return r;
}

// On replacement the record keeps its address, but pointers to its old bytes become invalid. The
// copy is made before the old block is freed, so a failed allocation leaves the old bytes intact,
// and bytes may even point into them.
ResourceDef* Assembly::create_resource(const char* name, const uint8_t* bytes, int32_t size) {
    ResourceDef* r = find_resource(name);
    if (!r) r = append_resource(name);
    // At least one byte is allocated, so an empty resource still has a non-null source.
    auto* copy = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (!copy) throw std::bad_alloc();
    if (size > 0) std::memcpy(copy, bytes, static_cast<size_t>(size));
    std::free(r->source);
    r->source = copy;
    r->size = size;
    return r;
}

}  // namespace qob
