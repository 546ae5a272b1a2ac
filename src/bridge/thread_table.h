// ThreadTable: which EvalStack belongs to which thread. Every native entry
// into script code finds its stack here; it is the only structure the
// runtime locks.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace qob {

struct EvalStack;

class ThreadTable {
  public:
    void add(uint32_t thread_id, EvalStack* stack);
    void remove(uint32_t thread_id);          // the first entry of that id
    EvalStack* find(uint32_t thread_id);      // the first entry of that id, or null

  private:
    struct Entry {
        uint32_t id;
        EvalStack* stack;
    };
    platform::CriticalSection lock_;
    std::vector<Entry> entries_;
};

}  // namespace qob
