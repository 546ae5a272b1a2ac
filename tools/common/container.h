// The compressed package container: a zlib stream (deflate, default window,
// Adler-32 trailer) whose two header bytes are replaced by "qb". The loader
// writes 0x78 0x9C over whatever the first two bytes are and inflates the
// result as an ordinary zlib stream, so the trailer is always verified.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qob::tools {

// Largest inflated text the tools accept; a bigger stream is reported as an
// error instead of being inflated into memory.
constexpr size_t kMaxPackageText = size_t(256) << 20;

// Deflates `text` at the given zlib level and writes "qb" over the header.
std::string compress_package(std::string_view text, int level = 9);

// Inflates a container. On failure returns false and sets `error` to a
// sentence describing what is wrong with the bytes.
bool inflate_package(std::string_view bytes, std::string& text, std::string& error,
                     size_t limit = kMaxPackageText);

}  // namespace qob::tools
