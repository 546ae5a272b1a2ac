// The codes of the "Qob Runtime Error" report:
//   10  fatal runtime error (uncaught exceptions, undefined base classes,
//       libraries and library functions; assembly errors)
//   11  loading error (missing package, undefined class)
#pragma once

namespace qob {

constexpr int kFatalError = 10;
constexpr int kLoadingError = 11;

// Exit code of a process whose package could not be loaded.
constexpr int kLoadFailedExitCode = 2;

}  // namespace qob
