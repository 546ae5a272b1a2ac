// The library groups that contribute std function handlers. Each group file
// defines its binding list and its accessor; std_groups.cpp lists them.
#pragma once
#include <cstddef>
#include <vector>

#include "lib/std_registry.h"

namespace qob {

struct StdGroup {
    const StdBinding* bindings;
    size_t count;
};

const std::vector<StdGroup>& std_groups();

}  // namespace qob
