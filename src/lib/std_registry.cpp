#include "lib/std_registry.h"

#include <algorithm>
#include <cstring>

#include "core/name_hash.h"
#include "lib/std_groups.h"

namespace qob {

namespace {

struct CatalogueItem {
    uint32_t hash;   // 0: the hash of the name
    const char* name;
};

const CatalogueItem kCatalogue[] = {
#define STD(name) {0, #name},
#define STD_HASH(hash, name) {hash, #name},
#include "lib/std_catalogue.def"
#undef STD
#undef STD_HASH
};

StdHandler handler_for(const char* name) {
    for (const StdGroup& g : std_groups())
        for (size_t i = 0; i < g.count; ++i)
            if (std::strcmp(g.bindings[i].name, name) == 0) return g.bindings[i].handler;
    return nullptr;
}

}  // namespace

StdRegistry::StdRegistry() {
    for (const CatalogueItem& c : kCatalogue) {
        StdHandler h = handler_for(c.name);
        entries_.push_back({c.hash ? c.hash : name_hash(c.name), c.name, h});
        // A function known by its hash can also be reached by the name we gave it.
        if (c.hash && h) entries_.push_back({name_hash(c.name), c.name, h});
    }
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const StdEntry& a, const StdEntry& b) { return a.hash < b.hash; });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const StdEntry& a, const StdEntry& b) { return a.hash == b.hash; }),
                   entries_.end());
}

const StdRegistry& StdRegistry::instance() {
    static const StdRegistry registry;
    return registry;
}

const StdEntry* StdRegistry::find(uint32_t hash) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                               [](const StdEntry& e, uint32_t h) { return e.hash < h; });
    return it != entries_.end() && it->hash == hash ? &*it : nullptr;
}

}  // namespace qob
