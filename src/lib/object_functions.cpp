// Std functions on script objects.
#include <cstdint>

#include "interp/exceptions.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "lib/std_group.h"

namespace qob {

namespace {

// object_free(object): destructors from the most derived class up, the
// string fields, the block. A null object does nothing.
void std_object_free(CallFrame* f) {
    void* obj = pop_pointer(f->stack);
    if (!obj) return;
    if (reinterpret_cast<uintptr_t>(obj) < kNullPageLimit) raise_script_error(u"Null pointer access.");
    release_object(obj, f);
}

}  // namespace

const StdBinding kObjectFunctions[] = {
    {"object_free", std_object_free},
};
QOB_STD_GROUP(objects, kObjectFunctions);

}  // namespace qob
