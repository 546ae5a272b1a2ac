// The listing of a package: its text with every method's instructions
// numbered from the header (header 0), jump operands written as @N and a
// label line @N: before each jump target. The listing is itself a qobasm
// source that assembles back to the same package text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qob::tools {

std::string make_listing(const std::vector<std::string_view>& lines);

}  // namespace qob::tools
