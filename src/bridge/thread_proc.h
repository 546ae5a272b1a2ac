// The native thread entry "ThreadProc": the start routine a package passes
// to the Windows thread-creation call (EntryPoint hands out its address).
// On the new thread it makes and registers an EvalStack, runs the package's
// global method "ThreadProc" with the thread parameter (a pointer), and ends
// the thread with the int that method returns (0 when there is no such
// method or it returns no int or bool).
#pragma once
#include <cstdint>

namespace qob {

extern "C" uint32_t __attribute__((stdcall)) qob_thread_proc(void* parameter);

}  // namespace qob
