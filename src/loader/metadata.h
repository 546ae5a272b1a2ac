// Reading the [METADATA] section: units, alias types, classes and structs with
// their members, enumerations with their values, native procedures.
#pragma once

namespace qob {

class Package;
class PackageReader;

// Reads declaration lines up to "[/METADATA]" (the reader is positioned on
// the first token after the marker). False when the section never closed.
bool read_metadata(Package& pkg, PackageReader& reader);

// Reads the leading decimal number of a token (optional sign); 0 otherwise.
int parse_decimal(const char* token);

}  // namespace qob
