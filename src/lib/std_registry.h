// StdRegistry: NameHash -> std function handler. Built once from the
// catalogue (every known name and hash) and the handler lists of the library
// groups. A known function whose handler is not there yet has an entry with a
// null handler, so the assembler can keep its name for the run-time error.
#pragma once
#include <cstdint>
#include <vector>

namespace qob {

struct CallFrame;
using StdHandler = void (*)(CallFrame*);

struct StdEntry {
    uint32_t hash;
    const char* name;
    StdHandler handler;
};

// One library group's handlers, by the name the catalogue gives them.
struct StdBinding {
    const char* name;
    StdHandler handler;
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
