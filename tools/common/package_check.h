// The package checker: reads exact package text the way the loader does and
// reports everything that the loader would misread, reject or leave
// unresolved. qobasm runs it over every text it writes; qobdump --check runs it
// over an existing package.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "declarations.h"
#include "diagnostics.h"
#include "method_header.h"
#include "text_lines.h"

namespace qob::tools {

struct PackageFacts {
    Declarations decl;
    std::vector<Section> sections;
    size_t resources = 0;
    size_t sources = 0;
    size_t methods = 0;
    size_t instructions = 0;  // lines inside [SOURCE] other than headers and markers
    size_t callstd = 0;
    std::map<std::string, size_t> std_names;  // distinct callstd operands and their use counts
};

// Checks the lines of an exact package text.
void check_package(const std::vector<std::string_view>& lines, Diagnostics& diag, PackageFacts& facts);

// The mnemonics whose operand is an instruction number counted from the
// method header: cmp, jmp, cmpjmp, try, catch.
bool is_jump_opcode(int number);

}  // namespace qob::tools
