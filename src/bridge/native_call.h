// native_call: the one routine that calls native code from a call
// descriptor. Every path into a DLL procedure or a COM interface method
// (libproc, callcvirt, CallProc, a call by explicit signature) ends here.
//
// The descriptor is a ProcDef (script layout CLibProc); the other paths
// build a temporary one. What travels, by argument letter:
//
//   letter       taken from the EvalStack              passed natively
//   b c e i m    int or bool                           one word, the whole int
//   f            int, double, long                     one word, IEEE single
//   d            double only                           two words, the double
//   l            int or bool (sign-extended), long     two words
//   n            pointer, int, long (low word),        one word
//                string (its `data` as it is, null when empty)
//   p s v        pointer, int, IDispatch, IUnknown,    one word
//                string (its characters, an empty text when it has none)
//
// Arguments go straight from the cells to the native stack, last argument
// first, the high word of two-word values first. `this` is pushed last (so
// it is the first native argument) for StdCall and Cdecl, and goes in ecx for
// ThisCall. The stack pointer is restored after the call whatever the callee
// removed, so a procedure declared with the wrong one of StdCall and Cdecl
// still returns correctly.
//
// The argument cells stay on the EvalStack (count unchanged) until the
// callee returns: a callback that runs script code during the call pushes
// above them, so the characters handed out for string arguments stay valid
// and unchanged. Only then are they popped and the result pushed:
//
//   convention  result letter   pushed
//   any         v               nothing
//   StdCall     i n             int (eax)
//   StdCall     p               pointer (eax)
//   StdCall     l               long (edx:eax)
//   StdCall     m               int, the low 16 bits of eax sign-extended
//   StdCall     f               double, st0 rounded to a single
//   any         d               double, st0
//   other       f               double, st0 rounded to a single
//   StdCall     other letters   int (eax)
//   Cdecl/This  p               pointer (eax)
//   Cdecl/This  other letters   int (eax)
//
// A value of the wrong kind for its letter raises the conversion error
// before anything is called; the cells above it stay popped.
#pragma once
#include <cstdint>
#include <string>

#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

// Calls `d` with its arguments from `stack`; `self` is the interface
// pointer of a COM call, or null. Raises a script error naming the
// procedure when the descriptor has no entry point, when an argument letter
// is not one of the table, or when the convention is not 0, 1 or 2.
void native_call(const ProcDef* d, EvalStack* stack, void* self);

// The script error for a fault the fault guard caught in the call of `d`:
// the system's exception code, the address accessed (access violations) or
// of the faulting instruction, and the access (0 read, 1 write, 8 execute).
[[noreturn]] void native_fault(const ProcDef* d, uint32_t code, uint32_t address, uint32_t access);
std::u16string native_fault_text(const ProcDef* d, uint32_t code, uint32_t address, uint32_t access);

// The name a descriptor goes by in error messages.
const char* descriptor_name(const ProcDef* d);

}  // namespace qob
