// The call of a native comparison function: three 32-bit arguments, the
// callee's int32 result. The comparator of list_sort is such a function (a
// thunk from EntryPoint, usually), called with StdCall; the stack pointer is
// restored from the frame afterwards, so a Cdecl callee (a thunk made with
// convention 1) returns just as balanced. The stack is 16-byte aligned at
// the call, as the Linux i386 ABI wants.
#pragma once
#include <cstdint>

extern "C" int32_t qob_call_compare(const void* function, uint32_t a, uint32_t b, uint32_t user);
