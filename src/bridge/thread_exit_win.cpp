/*
 * Keeps one process-heap record per thread in a shared fiber-local slot, whose callback runs the
 * stored function and then frees the record.
 */
#include <windows.h>

#include <atomic>

#include "bridge/thread_exit.h"

namespace qob {

namespace {

struct Registration {
    void (*fn)(void*);
    void* arg;
};

void WINAPI on_fiber_end(void* value) {
    auto* r = static_cast<Registration*>(value);
    if (!r) return;
    r->fn(r->arg);
    HeapFree(GetProcessHeap(), 0, r);
}

DWORD slot() {
    static const DWORD index = FlsAlloc(on_fiber_end);
    return index;
}

}  // namespace

bool at_thread_exit(void (*fn)(void*), void* arg) {
    DWORD index = slot();
    if (index == FLS_OUT_OF_INDEXES) return false;
    auto* r = static_cast<Registration*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Registration)));
    if (!r) return false;
    r->fn = fn;
    r->arg = arg;
    auto* old = static_cast<Registration*>(FlsGetValue(index));
    // Replacing a value does not trigger the callback, so the old record is freed by hand, and
    // only once the new one is set.
    if (!FlsSetValue(index, r)) {
        HeapFree(GetProcessHeap(), 0, r);
        return false;
    }
    if (old) HeapFree(GetProcessHeap(), 0, old);
    return true;
}

}  // namespace qob
