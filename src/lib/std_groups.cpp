#include "lib/std_groups.h"

namespace qob {

// Each group defines its binding list and count in its own file.
extern const StdBinding kSystemFunctions[];
extern const size_t kSystemFunctionCount;
extern const StdBinding kNativeProcFunctions[];
extern const size_t kNativeProcFunctionCount;
extern const StdBinding kMessageFunctions[];
extern const size_t kMessageFunctionCount;
extern const StdBinding kMessageLoopFunctions[];
extern const size_t kMessageLoopFunctionCount;
extern const StdBinding kObjectFunctions[];
extern const size_t kObjectFunctionCount;

const std::vector<StdGroup>& std_groups() {
    static const std::vector<StdGroup> groups = {
        {kSystemFunctions, kSystemFunctionCount},
        {kNativeProcFunctions, kNativeProcFunctionCount},
        {kMessageFunctions, kMessageFunctionCount},
        {kMessageLoopFunctions, kMessageLoopFunctionCount},
        {kObjectFunctions, kObjectFunctionCount},
    };
    return groups;
}

}  // namespace qob
