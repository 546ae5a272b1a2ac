// The package container: compressed bytes, from the executable's "BIN"
// resource or a file, inflated into the package text.
//
//   offset  size    content
//   0       2       "qb" in the place of the zlib header (not tested)
//   2       n - 6   raw deflate data
//   n - 4   4       Adler-32 of the text, big-endian
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qob {

// Largest package text the loader accepts.
constexpr size_t kMaxPackageText = 256u << 20;

enum class InflateResult { ok, damaged, too_large };

// Inflates a compressed package (any first two bytes) into `text`.
InflateResult inflate_package(std::vector<uint8_t>& compressed, std::vector<char>& text);

// Obtains and inflates the package named by `path` (empty: the embedded
// resource). Reports every failure as a loading error; false then.
bool obtain_package_text(const std::u16string& path, std::vector<char>& text);

}  // namespace qob
