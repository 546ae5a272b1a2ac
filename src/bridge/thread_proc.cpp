#include "bridge/thread_proc.h"

#include <cstring>

#include "bridge/thread_table.h"
#include "host/runtime.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "platform/platform.h"

namespace qob {

// Returning from the start routine ends the thread with the returned value as
// its exit code, exactly as ending it explicitly would; returning also lets
// the C and C++ runtimes run their per-thread cleanup.
extern "C" uint32_t __attribute__((stdcall)) qob_thread_proc(void* parameter) {
    Runtime* rt = Runtime::current;
    if (!rt || !rt->threads) return 0;
    Instruction* m = rt->find_method_by_name("ThreadProc");
    if (!m) return 0;
    uint32_t id = platform::current_thread_id();
    EvalStack* s = nullptr;
    try {
        s = EvalStack::create();
    } catch (...) {
        return 0;
    }
    int32_t code = 0;
    bool registered = false;
    try {
        rt->threads->add(id, s);
        registered = true;
        push_pointer(s, parameter);
        guarded_run_root(m, nullptr, s);
        if (s->count > 0) code = pop_int(s);
    } catch (qob_exception* e) {
        // The method's result was no int or bool: the typed pop's error,
        // reported like any other that reaches a native boundary.
        try {
            CallFrame fr;
            std::memset(&fr, 0, sizeof fr);
            fr.try_depth = -1;
            fr.current_method = m;
            fr.stack = s;
            report_uncaught(e, m, &fr);
            release_object(e, &fr);
        } catch (...) {
        }
    } catch (...) {
    }
    if (registered) rt->threads->remove(id);
    forget_callback_stack();
    EvalStack::destroy(s);
    return static_cast<uint32_t>(code);
}

}  // namespace qob
