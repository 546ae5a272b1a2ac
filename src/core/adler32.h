// Adler-32 (the checksum at the end of a zlib stream), sixteen bytes at a
// time: the package's inflater checks its text with it, and the C library's
// zlib sums one byte at a time, which for a small package costs a third of
// the inflating itself.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

// The running checksum `adler` (1 for an empty text) extended by n bytes.
uint32_t adler32_update(uint32_t adler, const void* data, size_t n);

}  // namespace qob
