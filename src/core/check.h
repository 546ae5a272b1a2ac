// QOB_CHECK(e): an invariant the code relies on without testing it, such as
// the dispatch loop's trust in what the first-run check verified. In the
// sanitizer builds (QOB_CHECKED) a false one stops the process with its text
// and place; elsewhere it compiles to nothing, but the expression is still
// compiled, so a check cannot rot unnoticed.
#pragma once

namespace qob {
[[noreturn]] void check_failed(const char* what, const char* file, int line);
}  // namespace qob

#if QOB_CHECKED
#define QOB_CHECK(e) ((e) ? static_cast<void>(0) : ::qob::check_failed(#e, __FILE__, __LINE__))
#else
#define QOB_CHECK(e) static_cast<void>(sizeof(!!(e)))
#endif
