#include "lib/std_groups.h"

namespace qob {

// Each group defines its binding list and count in its own file.
extern const StdBinding kSystemFunctions[];
extern const size_t kSystemFunctionCount;

const std::vector<StdGroup>& std_groups() {
    static const std::vector<StdGroup> groups = {
        {kSystemFunctions, kSystemFunctionCount},
    };
    return groups;
}

}  // namespace qob
