// Std functions that take a member name from the top of the stack
// (GetObjProp, SetObjProp, GetObjField, SetObjField and their start-class
// forms) can be called with the name where it stands in the code: for the
// sequence "ldstr L; callstd F" the interpreter installs one combined
// instruction that hands F the literal L instead of pushing a copy for F to
// pop. The library supplies both functions (lib/objects).
//
// The call keeps a cache of its own in the two instructions' unused operands
// (the member found for a class of the package, which lives as long as the
// code): ldstr's words hold the class and the member, callstd's a check word
// and, in its second word, the form (from 1, set when the code is prepared)
// above the low byte that counts the misses. A cache that another thread
// was writing at the same moment fails its check and is looked up again.
#pragma once
#include "interp/eval_stack.h"
#include "interp/execute.h"
#include "loader/records.h"

namespace qob {

// The number (from 1) of the form of `h` that takes the name from the
// code; 0 when it has none.
uint32_t named_std_form(StdHandler h);
// Runs the callstd of the sequence at `site` (the ldstr) with its literal;
// the other arguments are on the stack as the plain call expects them.
void named_std_call(CallFrame* frame, Instruction* site);

}  // namespace qob
