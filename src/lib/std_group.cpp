/*
 * Passes a string's units and length to the platform's code-page conversion.
 */
#include "lib/std_group.h"

#include "platform/platform.h"

namespace qob {

std::string acp_text(const RtString& s) { return platform::utf16_to_acp(s.chars(), static_cast<size_t>(s.len)); }

}  // namespace qob
