// The protected runner: the one place where a failure of any kind becomes the
// script-visible error.
//
// Script errors travel as a thrown `qob_exception*`. Anything else that can
// come out of native code is turned into a script exception here and nowhere
// else:
//
//   what was thrown          the script error
//   qob_exception*           itself
//   std::bad_alloc           "Out of memory."
//   other std::exception     "Native error: <what()>"
//   anything else            "Unknown native exception."
//
// `execute` uses script_error_of_current in its catch; every fence between
// native code and script code (root runs, thunks, window procedures, the
// thread entry, the runtime's own COM objects) runs its work through
// run_protected, so nothing unwinds into a foreign frame.
#pragma once
#include "interp/exceptions.h"

namespace qob {

// Only inside a catch handler: the exception being handled as a script
// exception (table above). Throws std::bad_alloc when not even the exception
// object can be made.
qob_exception* script_error_of_current();

// The same, never throwing: null when not even the exception object could be
// made (memory is exhausted).
qob_exception* script_error_of_current_noexcept() noexcept;

// Runs `body`; nothing escapes. True when it completed. Otherwise false, and
// `error` holds the failure as a script exception (null when not even that
// could be made), which the caller reports or hands on.
template <class F>
inline bool run_protected(qob_exception*& error, F&& body) noexcept {
    try {
        body();
        return true;
    } catch (...) {
        error = script_error_of_current_noexcept();
        return false;
    }
}

}  // namespace qob
