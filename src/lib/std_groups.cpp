#include "lib/std_groups.h"

namespace qob {

// Each group adds one line here: {kGroupBindings, std::size(kGroupBindings)}.
const std::vector<StdGroup>& std_groups() {
    static const std::vector<StdGroup> groups = {};
    return groups;
}

}  // namespace qob
