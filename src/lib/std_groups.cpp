/*
 * Expands the group and catalogue lists into two tables, each built on its first call and shared
 * by reference afterwards.
 */
#include "lib/std_registry.h"

namespace qob {

#define STD_GROUP(id) extern const StdGroup kStdGroup_##id;
#include "lib/std_groups.def"
#undef STD_GROUP

const std::vector<const StdGroup*>& std_groups() {
    static const std::vector<const StdGroup*> groups = {
#define STD_GROUP(id) &kStdGroup_##id,
#include "lib/std_groups.def"
#undef STD_GROUP
    };
    return groups;
}

const std::vector<StdCatalogueItem>& std_catalogue() {
    // STD rows carry hash 0, so the registry hashes their name; STD_HASH rows bring their own.
    static const std::vector<StdCatalogueItem> items = {
#define STD(group, name) {StdGroupId::group, 0, #name},
#define STD_HASH(group, hash, name) {StdGroupId::group, hash, #name},
#include "lib/std_catalogue.def"
#undef STD
#undef STD_HASH
    };
    return items;
}

}  // namespace qob
