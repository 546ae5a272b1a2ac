// How native code enters script code: thunks, window procedures and the
// thread entry all run their method through the interpreter's
// run_entry_method (execute.h), the fence that nothing escapes (a C++
// exception must never unwind through the native frames that called in),
// and report errors around it with report_entry_error.
#pragma once
#include "interp/eval_stack.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "loader/records.h"

namespace qob {

// The 32-bit result of a native entry: the top cell when it is an int, bool,
// pointer or interface (then popped); a value of another kind is reported as
// the conversion error and gives 0. The stack is cut back to `base`.
int32_t take_entry_result(Instruction* method, EvalStack* stack, int32_t base);

}  // namespace qob
