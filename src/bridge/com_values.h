// The conversions of COM late binding between stack cells and VARIANTs.
//
// Arguments, by the tag of the top cell (which is popped):
//
//   tag                        VARIANT        value
//   bool                       VT_BOOL        -1 for true, 0 for false
//   pointer                    VT_DISPATCH    the pointer, AddRef'ed (null: no AddRef)
//   IDispatch                  VT_DISPATCH    the same
//   IUnknown                   VT_UNKNOWN     the pointer, AddRef'ed (null: no AddRef)
//   float                      VT_R4          rounded to float
//   double                     VT_R8
//   string                     VT_BSTR        a new BSTR of the characters
//   long                       VT_I8          all 64 bits
//   byte, char, short, int     VT_I4
//   method (or anything else)  VT_NULL
//
// Results, by the VARIANT's type (the VARIANT is cleared afterwards unless
// it is handed to the script):
//
//   VT_EMPTY, VT_NULL, VT_VOID         nothing pushed
//   VT_I2, VT_I1                       int, sign-extended
//   VT_UI1, VT_UI2                     int, zero-extended
//   VT_I4, VT_INT                      int
//   VT_UI4, VT_UINT                    int; a value above 2^31 - 1 as a long
//   VT_R4, VT_R8                       double
//   VT_BSTR                            string
//   VT_BOOL                            bool, true when not 0
//   VT_DISPATCH, VT_UNKNOWN            the interface asked for IDispatch: the
//                                      IDispatch pointer with one reference of
//                                      its own, or a null pointer (a null
//                                      interface, or one without IDispatch)
//   anything else (currency, date,     a pointer to a copy of the VARIANT, 16
//   error, decimal, 64-bit integers,   bytes of the C heap that the script
//   arrays, by-reference values)       owns (the VARIANT is not cleared)
#pragma once
#include <windows.h>
#include <oaidl.h>

#include "interp/eval_stack.h"

namespace qob {

// Pops the top cell into `v` (initialised, VT_EMPTY), by the table above.
void com_pop_argument(EvalStack* s, VARIANT* v);
// Pushes `v` by the table above; `v` is cleared, or handed over and left
// VT_EMPTY. The stack has room for the one value (the caller popped more).
void com_push_result(EvalStack* s, VARIANT* v);

}  // namespace qob
