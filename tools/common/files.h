// Whole-file reads and writes for the tools, with readable error texts.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace qob::tools {

// Reads a whole file. Files larger than `limit` bytes are refused.
bool read_file(const std::string& path, std::string& data, std::string& error,
               size_t limit = size_t(256) << 20);

// Writes through a temporary file in the same folder and renames it over the
// target, so that a failed run never leaves half a file behind.
bool write_file(const std::string& path, std::string_view data, std::string& error);

}  // namespace qob::tools
