// The section loop: reads a whole package text into the Runtime.
#pragma once
#include <vector>

namespace qob {

class Runtime;

// Parses the text (which must end with CR LF NUL; the reader writes into it)
// section by section, lays out the classes at the end of the declarations,
// links the accessors and runs the assembler's second pass. False on a
// loading error that leaves the program unusable (reported).
bool parse_package(Runtime& rt, std::vector<char>& text);

}  // namespace qob
