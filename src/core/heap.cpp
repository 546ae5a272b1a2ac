#include "core/heap.h"

namespace qob::heap {

constinit SmallHeap g_small;

}  // namespace qob::heap
