// How native code enters script code: thunks, window procedures and the
// thread entry all run their method through run_script_entry, the fence
// that nothing escapes (a C++ exception must never unwind through the
// native frames that called in).
#pragma once
#include "interp/eval_stack.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "loader/records.h"

namespace qob {

// Runs `method` on `self` in a root frame on `stack`, its arguments taken
// from the stack: run_entry_method of the interpreter (see execute.h). A
// script error of the method's own instructions is handled by its dispatch
// loop; one raised around it is reported here. Returns true when the method
// executed `return`: its result is then on top of the stack. Otherwise the
// stack is cut back to where the arguments began.
inline bool run_script_entry(Instruction* method, void* self, EvalStack* stack) {
    return run_entry_method(method, self, stack);
}

// Reports `e` as an uncaught exception of `method` (a frame record without
// slots, on `stack`) and releases it. Never raises.
inline void report_at_entry(Instruction* method, EvalStack* stack, int32_t stack_base, qob_exception* e) {
    report_entry_error(method, stack, stack_base, e);
}

// The 32-bit result of a native entry: the top cell when it is an int, bool,
// pointer or interface (then popped); a value of another kind is reported as
// the conversion error and gives 0. The stack is cut back to `base`.
int32_t take_entry_result(Instruction* method, EvalStack* stack, int32_t base);

}  // namespace qob
