// ThreadTable: which EvalStack belongs to which thread. Every native entry
// into script code finds its stack here; it is the only structure the
// runtime locks.
//
// Threads get their entry three ways: the main thread by the Runtime, a
// script thread by the native thread entry "ThreadProc" for its lifetime, and
// any other thread on which Windows calls back into script code (a thread
// pool, a thread a DLL made) on its first callback: it gets a stack of its
// own, registered until the thread ends (see callback_stack).
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace qob {

struct EvalStack;

class ThreadTable {
  public:
    ThreadTable();
    ~ThreadTable();   // frees the stacks made for callbacks, not the others
    ThreadTable(const ThreadTable&) = delete;
    ThreadTable& operator=(const ThreadTable&) = delete;

    void add(uint32_t thread_id, EvalStack* stack);
    void remove(uint32_t thread_id);          // the first entry of that id
    EvalStack* find(uint32_t thread_id);      // the first entry of that id, or null
    size_t size();

    // Registers a stack the table owns (made for a callback on a foreign
    // thread); released by remove_owned or with the table.
    void add_owned(uint32_t thread_id, EvalStack* stack);
    // Removes the entry of that id and stack and frees the stack; false when
    // there is none (already released).
    bool remove_owned(uint32_t thread_id, EvalStack* stack);

    uint64_t serial() const { return serial_; }

    // The entry at the head of the table (the main thread's, which the
    // Runtime registers first and which stays until teardown), readable
    // without the lock: the stack when `thread_id` is its id, else null.
    EvalStack* head_stack(uint32_t thread_id) const {
        return head_valid_.load(std::memory_order_acquire) && thread_id == head_id_ ? head_stack_ : nullptr;
    }

  private:
    struct Entry {
        uint32_t id;
        EvalStack* stack;
        bool owned;
    };
    platform::CriticalSection lock_;
    std::vector<Entry> entries_;
    uint64_t serial_;
    uint32_t head_id_ = 0;
    EvalStack* head_stack_ = nullptr;
    std::atomic<bool> head_valid_{false};
    void head_changed();   // under the lock
};

// The stack of the calling thread for a native entry into script code: its
// entry in the Runtime's thread table, or else a new stack registered for
// this thread until it ends. Null without a Runtime or when no memory could
// be had.
EvalStack* callback_stack();
// Drops what callback_stack remembers for the calling thread (its stack was
// taken out of the table while the thread goes on).
void forget_callback_stack();

}  // namespace qob
