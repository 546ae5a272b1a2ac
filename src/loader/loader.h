// The section loop: reads a whole package text into the Runtime.
#pragma once
#include <cstddef>
#include <vector>

namespace qob {

class Package;
class PackageReader;

// Parses the text (which must end with CR LF NUL; the reader writes into it)
// section by section, lays out the classes at the end of the declarations,
// links the accessors and runs the assembler's second pass. False on a
// loading error that leaves the program unusable (reported).
bool parse_package(Package& pkg, std::vector<char>& text);
// The same over a reader (whose text may still be arriving).
bool parse_package(Package& pkg, PackageReader& reader);
// Whether a text of n bytes ends with CR LF NUL (reported when not).
bool text_end_is_valid(Package& pkg, const char* text, size_t n);
// The manifest keys the loader reads.
extern const char* const kManifestKeys[5];

}  // namespace qob
