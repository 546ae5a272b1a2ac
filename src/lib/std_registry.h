// StdRegistry: NameHash -> std function handler. Built once from the
// catalogue (every known name and hash, lib/std_catalogue.def) and the
// handler lists of the library groups (lib/std_groups.def). A known function
// whose handler is not there yet has an entry with a null handler, so the
// assembler can keep its name for the run-time error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qob {

struct CallFrame;
struct RtString;
using StdHandler = void (*)(CallFrame*);
// A second form of a handler whose arguments are all strings: it reads the
// first one where the caller keeps it (a string slot or a literal) instead of
// from a copy on the stack. It is called with the stack as the handler would
// find it, except that the first argument's cell is a string cell whose text
// is not that argument, and it leaves what the handler would leave. The
// interpreter calls it for `ldvstr a` or `ldstr L` followed by the pushes of
// the other arguments and the callstd (interp/combined_ops.def), which saves
// the copy of a large text for functions such as PosStr and ReplaceStr; the
// binding says how many arguments the function takes (source_args), so that
// only a sequence that pushes all of them is combined.
using StdSourceHandler = void (*)(CallFrame*, const RtString& first);

enum class StdGroupId : uint8_t {
#define STD_GROUP(id) id,
#include "lib/std_groups.def"
#undef STD_GROUP
};

// One handler of a group, by the name the catalogue gives it.
struct StdBinding {
    const char* name;
    StdHandler handler;
    StdSourceHandler source = nullptr;
    int source_args = 0;
};

// A library group's handlers (defined with QOB_STD_GROUP, lib/std_group.h).
struct StdGroup {
    StdGroupId id;
    const char* name;
    const StdBinding* bindings;
    size_t count;
};

// Every group of lib/std_groups.def, in that order.
const std::vector<const StdGroup*>& std_groups();

// One line of the catalogue.
struct StdCatalogueItem {
    StdGroupId group;
    uint32_t hash;   // 0: the hash of the name
    const char* name;
};
const std::vector<StdCatalogueItem>& std_catalogue();

struct StdEntry {
    uint32_t hash;
    const char* name;
    StdHandler handler;
    StdSourceHandler source;
    int source_args;
};

class StdRegistry {
  public:
    static const StdRegistry& instance();
    // Entry of a hash, or null when the registry does not know it.
    const StdEntry* find(uint32_t hash) const;
    const std::vector<StdEntry>& entries() const { return entries_; }

  private:
    StdRegistry();
    std::vector<StdEntry> entries_;   // sorted by hash, first registration wins
};

}  // namespace qob
