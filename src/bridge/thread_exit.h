// A call at the end of the calling thread, for threads the runtime did not
// start (it cannot wrap their start routine). Windows: a fiber-local slot
// with a callback, which the system calls for every thread that ends, also
// one the C and C++ runtimes know nothing of; Linux: a pthread key with a
// destructor. (C++ thread_local destructors are not used for this: under
// MinGW they may run after the storage of other thread-local variables is
// gone.)
#pragma once

namespace qob {

// Registers fn(arg) for the end of the calling thread; false when the
// system refused. One registration per thread (a second replaces the first).
bool at_thread_exit(void (*fn)(void*), void* arg);

}  // namespace qob
