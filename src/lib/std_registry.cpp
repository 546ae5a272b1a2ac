/*
 * Joins catalogue rows to the groups' bindings in one vector sorted by hash, which find searches
 * by halves. The first instance() call builds it. Nothing changes it afterwards, so returned entry
 * pointers stay valid.
 */
#include "lib/std_registry.h"

#include <algorithm>
#include <cstring>

#include "core/name_hash.h"

namespace qob {

namespace {

// The binding that the entry's own group registers under its name.
const StdBinding* binding_for(const StdCatalogueItem& c) {
    for (const StdGroup* g : std_groups()) {
        if (g->id != c.group) continue;
        for (size_t i = 0; i < g->count; ++i)
            if (std::strcmp(g->bindings[i].name, c.name) == 0) return &g->bindings[i];
    }
    return nullptr;
}

}  // namespace

StdRegistry::StdRegistry() {
    for (const StdCatalogueItem& c : std_catalogue()) {
        const StdBinding* b = binding_for(c);
        StdHandler h = b ? b->handler : nullptr;
        StdSourceHandler src = b ? b->source : nullptr;
        int args = b ? b->source_args : 0;
        entries_.push_back({c.hash ? c.hash : name_hash(c.name), c.name, h, src, args});
        // A function known by its hash can also be reached by the name we gave it.
        if (c.hash && h) entries_.push_back({name_hash(c.name), c.name, h, src, args});
    }
    // Equal hashes keep insertion order, so the erase below leaves the earliest entry, even one
    // with a null handler: hashes 7, 3, 7 become 3, 7 with the first 7 kept.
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
    // This finds the first hash not below the one sought; seeking 5 among 3 and 7 lands on 7,
    // hence the equality test.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                               [](const StdEntry& e, uint32_t h) { return e.hash < h; });
    return it != entries_.end() && it->hash == hash ? &*it : nullptr;
}

}  // namespace qob
