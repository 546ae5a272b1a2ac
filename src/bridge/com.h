// COM late binding: automation objects created by ProgID or CLSID and driven
// through IDispatch by member name.
//
//   newobj comobject   pops the object name ("Prog.Id" or "{CLSID}") and
//                      gives the object's IDispatch pointer, which holds one
//                      reference for the script
//   comget Name.N      pops the object, then N arguments (the last on top);
//                      calls the member as a method or reads it as a
//                      property; pushes the converted result, if any
//   comset Name.N      the same layout; assigns the property (the last
//                      argument is the value, those before it its indexes)
//   Release, Free      IUnknown::Release; AddRef: IUnknown::AddRef; either
//                      pushes the count it returns, whatever N says
//
// Errors are script errors (catchable by try): "Failed to create COM object
// <name>\r\n", "COM Error" with "; \r\n<source>:<description>" for an
// exception the object raised or "; \r\nOne or more arguments are invalid",
// and "COM Error; \r\nUnknown member <Name>" when the object has no member of
// that name (it is never a call of the default member). The arguments are
// popped and every VARIANT and string cleared before an error is raised.
// The value conversions are in com_values.h.
//
// Windows only (com_win.cpp); on the host both raise "COM late binding not
// available" (com_posix.cpp).
#pragma once
#include "core/rt_string.h"
#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

// The IDispatch pointer of a new object of that name; raises when it cannot
// be made. COM must have been initialised on the thread (by the package).
void* com_create(const RtString& name);
// comget / comset.
void com_invoke(CallFrame* frame, Instruction* ins);

}  // namespace qob
