#include "bridge/thread_table.h"

namespace qob {

void ThreadTable::add(uint32_t id, EvalStack* stack) {
    lock_.enter();
    entries_.push_back({id, stack});
    lock_.leave();
}

void ThreadTable::remove(uint32_t id) {
    lock_.enter();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->id == id) {
            entries_.erase(it);
            break;
        }
    lock_.leave();
}

EvalStack* ThreadTable::find(uint32_t id) {
    lock_.enter();
    EvalStack* s = nullptr;
    for (const Entry& e : entries_)
        if (e.id == id) {
            s = e.stack;
            break;
        }
    lock_.leave();
    return s;
}

}  // namespace qob
