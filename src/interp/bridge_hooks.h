// The instructions that reach native code: native procedures (`libproc`), COM
// virtual calls (`callcvirt`), COM late binding (`comget`, `comset`), native
// pointer classes (`callreal`, `ldnpp`, `stnpp`, `ldfld`, `stfld`, and the
// objects that `newobj`/`create` make for internal classes). The dispatch
// loop calls these; the native bridge supplies them.
#pragma once
#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

void bridge_libproc(CallFrame* frame, Instruction* ins);
void bridge_callcvirt(CallFrame* frame, Instruction* ins);
void bridge_com(CallFrame* frame, Instruction* ins);   // comget, comset
// callreal, ldnpp, stnpp, ldfld, stfld: `object` was popped by the loop.
void bridge_native_member(CallFrame* frame, Instruction* ins, void* object);
// The native pointer class factory: makes the native object of an internal
// class from the arguments on the stack (newobj pushes it, create makes it
// the frame's this_object).
void* bridge_make_native_object(ClassDef* cls, CallFrame* frame);

}  // namespace qob
