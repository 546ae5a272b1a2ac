/*
 * Reports a broken invariant on stderr, flushed before abort ends the process without cleanup.
 */
#include "core/check.h"

#include <cstdio>
#include <cstdlib>

namespace qob {

void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "qob: internal check failed at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qob
