// The host build has no cryptographic provider: the digests are refused
// (a script error) instead of being computed by something else.
#include "lib/strings/functions.h"

namespace qob {

int system_digest(DigestKind, const uint8_t*, size_t, uint8_t*) { return -1; }

}  // namespace qob
