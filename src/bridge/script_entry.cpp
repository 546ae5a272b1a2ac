/*
 * Converts what a script method left on its stack into the 32-bit value for a native caller,
 * restoring the stack depth afterwards.
 */
#include "bridge/script_entry.h"

#include <cstring>

#include "interp/execute.h"
#include "interp/objects.h"
#include "interp/protected_run.h"
#include "interp/stack_ops.h"

namespace qob {

int32_t take_entry_result(Instruction* m, EvalStack* s, int32_t base) {
    int32_t v = 0;
    if (s->count > base) {
        const StackValue& top = s->cells[s->count - 1];
        uint32_t t = top.tag;
        if (t == vt_int || t == vt_bool || t == vt_pointer || t == vt_idispatch || t == vt_iunknown) {
            v = top.as_int();
        } else {
            qob_exception* e = nullptr;
            // Caught here so that the error reaches report_entry_error as e; v keeps its 0.
            run_protected(e, [&] { conversion_error(static_cast<int>(t), vt_int); });
            report_entry_error(m, s, base, e);
        }
    }
    s->count = base;
    return v;
}

}  // namespace qob
