// The package checker: loads exact package text with the runtime's own
// loader (the format library, into a Package of its own) and turns what the
// loader reports into findings by text line. An error is a report that ends
// the load, so the checker refuses exactly what the loader refuses; what the
// loader reads but probably not as meant, and what linking leaves
// unresolved, are warnings. qobasm runs it over every text it writes;
// qobdump --check, --stats and --layout run it over an existing package.
#pragma once
#include <memory>
#include <string_view>

#include "diagnostics.h"
#include "loader/package.h"

namespace qob::tools {

struct CheckedPackage {
    std::unique_ptr<Package> package;   // what the loader made of the text
    bool parsed = false;                // the whole text was read (the package may still be refused)
    Diagnostics diag;
    bool refused() const { return diag.error_count() != 0; }
};

CheckedPackage check_package_text(std::string_view text);

// The std function catalogue's lookup (src/lib/std_catalogue.def): known or
// not; the tools bind no handlers.
StdLookup catalogue_lookup(uint32_t hash);

}  // namespace qob::tools
