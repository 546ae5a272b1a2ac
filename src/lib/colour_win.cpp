// The Windows build's colour pieces that need the system: system colours.
#include <windows.h>

#include "lib/colour.h"

namespace qob {

int32_t system_colour(int32_t value) {
    if (value >= 0) return value;
    return static_cast<int32_t>(GetSysColor(value & 0xFF));
}

}  // namespace qob
