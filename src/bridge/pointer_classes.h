// The native pointer classes: PInt, PPointer, PDouble, PFloat, PBool, PShort,
// PLong, PByte, PChar, PAnsiChar (arrays of fixed-width elements),
// PCharArray, PAnsiCharArray, PAnsiCharArrayUTF8 (zero-terminated copies of
// a string), PString and PAnsiString (arrays of string records). A value of
// one of them is a plain native address; `newobj` of the class allocates
// (the factory) and callreal / ldnpp / stnpp act on the address by class and
// member name.
//
//   class                        callreal                          ldnpp       stnpp
//   PInt PPointer PDouble PFloat Free, Write(i, v), Read(i)        -           -
//   PBool PShort PLong
//   PByte                        Free, Write, Read, URead          uvalue      uvalue
//   PChar                        Free, Write, Read                 str Length  -
//   PAnsiChar                    Free, Write, Read, Decode(enc)    str Length  -
//   PString                      Free, c_str, Write(i, s), Read(i) Length      -
//   PAnsiString                  Free, c_str, Write(i, s), Read(i) -           -
//
// Any other class/member combination does nothing. Blocks come from the
// native heap behind the std functions malloc and free. PString and
// PAnsiString arrays are recorded when made, so that their Free refuses
// (with a script error) a location that holds something else, such as an
// ordinary string variable.
#pragma once
#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

// newobj / create of an internal class: pops the class's argument and
// returns the new block (null for classes without a factory, or when the
// allocation failed).
void* make_native_object(ClassDef* cls, CallFrame* frame);

// callreal, ldnpp, stnpp (and ldfld, stfld, which do nothing) on `address`.
void native_member(CallFrame* frame, Instruction* ins, void* address);

// The native heap routines (Cdecl), also handed out by the std function
// heap_routine.
extern "C" void* qob_heap_alloc(size_t size);
extern "C" void qob_heap_free(void* block);

}  // namespace qob
