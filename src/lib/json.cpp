// Std functions of JSON. The group is registered
// here; its handlers are not built yet, so its catalogue entries raise
// "Std function not found: <name>" when called.
#include "lib/std_group.h"

namespace qob {

QOB_STD_GROUP_EMPTY(json);

}  // namespace qob
