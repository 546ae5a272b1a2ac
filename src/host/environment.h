// The process-wide environment records, filled from the user's locale and the
// operating system: CSystemFormats, CSystemEnvironment, the day and month
// names and the byte-order marks. They outlive the Runtime: the entry point
// initialises them before creating it and cleans them up after destroying it.
#pragma once
#include "core/rt_string.h"
#include "host/system_records.h"

namespace qob {

struct Environment {
    CSystemFormats formats;
    CSystemEnvironment env;
    RtString short_months[12], long_months[12];   // January first
    RtString short_days[7], long_days[7];         // Sunday first
};

extern Environment g_environment;
extern const unsigned char kUtf8Bom[3];
extern const char16_t kUtf16Bom;

// Re-reads the locale; the strings are created once and then refilled, and
// the version block is read only the first time.
void environment_initialize();
void environment_cleanup();

}  // namespace qob
