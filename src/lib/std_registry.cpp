#include "lib/std_registry.h"

#include <algorithm>

#include "core/name_hash.h"

namespace qob {

namespace {

bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Every group's bindings by the hash of their names, so that each catalogue
// line finds the binding its own group registers under its name in a few
// probes (this runs on the way to the first package's code).
struct NamedBinding {
    uint32_t hash;
    StdGroupId group;
    const StdBinding* binding;
};

}  // namespace

StdRegistry::StdRegistry() {
    std::vector<NamedBinding> named;
    for (const StdGroup* g : std_groups())
        for (size_t i = 0; i < g->count; ++i) named.push_back({name_hash(g->bindings[i].name), g->id, &g->bindings[i]});
    std::stable_sort(named.begin(), named.end(), [](const NamedBinding& a, const NamedBinding& b) { return a.hash < b.hash; });
    auto binding_for = [&named](const StdCatalogueItem& c, uint32_t name_h) -> const StdBinding* {
        auto it = std::lower_bound(named.begin(), named.end(), name_h,
                                   [](const NamedBinding& n, uint32_t h) { return n.hash < h; });
        for (; it != named.end() && it->hash == name_h; ++it)
            if (it->group == c.group && same_text(it->binding->name, c.name)) return it->binding;
        return nullptr;
    };
    const std::vector<StdCatalogueItem>& catalogue = std_catalogue();
    entries_.reserve(catalogue.size() * 2);
    for (const StdCatalogueItem& c : catalogue) {
        uint32_t name_h = name_hash(c.name);
        const StdBinding* b = binding_for(c, name_h);
        StdHandler h = b ? b->handler : nullptr;
        StdSourceHandler src = b ? b->source : nullptr;
        int args = b ? b->source_args : 0;
        entries_.push_back({c.hash ? c.hash : name_h, c.name, h, src, args});
        // A function known by its hash can also be reached by the name we gave it.
        if (c.hash && h) entries_.push_back({name_h, c.name, h, src, args});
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
    // This finds the first hash not below the one sought; seeking 5 among 3 and 7 lands on 7,
    // hence the equality test.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), hash,
                               [](const StdEntry& e, uint32_t h) { return e.hash < h; });
    return it != entries_.end() && it->hash == hash ? &*it : nullptr;
}

}  // namespace qob
