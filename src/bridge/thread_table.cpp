#include "bridge/thread_table.h"

#include <atomic>

#include "bridge/thread_exit.h"
#include "host/runtime.h"
#include "interp/eval_stack.h"

namespace qob {

namespace {

// Each table gets a serial number, so that a thread ending after its table
// is gone (or after another Runtime replaced it) leaves the new one alone.
std::atomic<uint64_t> g_next_serial{1};
std::atomic<uint64_t> g_live_serial{0};

// One per thread that got a stack for a callback: at the thread's end it
// takes the stack out of the table and frees it (unless the table is gone).
struct CallbackStack {
    ThreadTable* table;
    uint64_t serial;
    uint32_t id;
    EvalStack* stack;
};

void release_callback_stack(void* p) {
    auto* c = static_cast<CallbackStack*>(p);
    if (c->table && c->serial == g_live_serial.load()) c->table->remove_owned(c->id, c->stack);
    delete c;
}

// The stack the last lookup on this thread found, and the table it came from.
// Entries leave the table only when their thread ends (or the table goes), so
// a thread's own lookup stays right until then; qob_thread_proc forgets it
// when it frees its stack.
struct CachedStack {
    uint64_t serial = 0;
    EvalStack* stack = nullptr;
};
thread_local CachedStack t_cached;

}  // namespace

ThreadTable::ThreadTable() : serial_(g_next_serial.fetch_add(1)) { g_live_serial.store(serial_); }

ThreadTable::~ThreadTable() {
    uint64_t mine = serial_;
    g_live_serial.compare_exchange_strong(mine, 0);
    lock_.enter();
    for (const Entry& e : entries_)
        if (e.owned) EvalStack::destroy(e.stack);
    entries_.clear();
    lock_.leave();
}

void ThreadTable::head_changed() {
    // Only ever set once: a head that left is not replaced, so a thread that
    // read the old head cannot be handed a different stack for the same id.
    if (!entries_.empty() && !head_stack_) {
        head_id_ = entries_.front().id;
        head_stack_ = entries_.front().stack;
        head_valid_.store(true, std::memory_order_release);
    } else if (entries_.empty() || entries_.front().stack != head_stack_) {
        head_valid_.store(false, std::memory_order_release);
    }
}

void ThreadTable::add(uint32_t id, EvalStack* stack) {
    lock_.enter();
    try {
        entries_.push_back({id, stack, false});
    } catch (...) {
        lock_.leave();
        throw;
    }
    head_changed();
    lock_.leave();
}

void ThreadTable::add_owned(uint32_t id, EvalStack* stack) {
    lock_.enter();
    try {
        entries_.push_back({id, stack, true});
    } catch (...) {
        lock_.leave();
        throw;
    }
    head_changed();
    lock_.leave();
}

void ThreadTable::remove(uint32_t id) {
    lock_.enter();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->id == id) {
            entries_.erase(it);
            break;
        }
    head_changed();
    lock_.leave();
}

bool ThreadTable::remove_owned(uint32_t id, EvalStack* stack) {
    bool found = false;
    lock_.enter();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->id == id && it->stack == stack && it->owned) {
            entries_.erase(it);
            found = true;
            break;
        }
    head_changed();
    lock_.leave();
    if (found) EvalStack::destroy(stack);
    return found;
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

size_t ThreadTable::size() {
    lock_.enter();
    size_t n = entries_.size();
    lock_.leave();
    return n;
}

void forget_callback_stack() { t_cached = CachedStack{}; }

EvalStack* callback_stack() {
    Runtime* rt = Runtime::current;
    if (!rt || !rt->threads) return nullptr;
    uint32_t id = platform::current_thread_id();
    if (EvalStack* s = rt->threads->head_stack(id)) return s;   // the main thread
    uint64_t serial = rt->threads->serial();
    CachedStack& cached = t_cached;
    if (cached.serial == serial && cached.stack) return cached.stack;
    if (EvalStack* s = rt->threads->find(id)) {
        cached = {serial, s};
        return s;
    }
    EvalStack* s = nullptr;
    CallbackStack* c = nullptr;
    try {
        s = EvalStack::create();
        c = new CallbackStack{rt->threads, serial, id, s};
        rt->threads->add_owned(id, s);
    } catch (...) {
        delete c;
        EvalStack::destroy(s);
        return nullptr;
    }
    if (!at_thread_exit(release_callback_stack, c)) {
        // Without a way to learn of the thread's end the stack would stay
        // registered under an id the system may give another thread later.
        rt->threads->remove_owned(id, s);
        delete c;
        return nullptr;
    }
    cached = {serial, s};
    return s;
}

}  // namespace qob
