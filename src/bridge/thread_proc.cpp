#include "bridge/thread_proc.h"

#include "bridge/script_entry.h"
#include "bridge/thread_table.h"
#include "host/runtime.h"
#include "interp/exceptions.h"
#include "interp/protected_run.h"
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
    qob_exception* e = nullptr;
    if (!run_protected(e, [&] { s = EvalStack::create(); })) {
        report_entry_error(nullptr, nullptr, 0, e);
        return 0;
    }
    int32_t code = 0;
    bool registered = false;
    if (!run_protected(e, [&] {
            rt->threads->add(id, s);
            registered = true;
            push_pointer(s, parameter);
            // The result must be an int or a bool, as the typed int pop takes it.
            if (run_entry_method(m, nullptr, s) && s->count > 0) {
                uint32_t t = s->cells[s->count - 1].tag;
                if (t == vt_int || t == vt_bool)
                    code = pop_int(s);
                else
                    conversion_error(static_cast<int>(t), vt_int);
            }
        }))
        report_entry_error(m, s, 0, e);
    if (registered) rt->threads->remove(id);
    forget_callback_stack();
    EvalStack::destroy(s);
    return static_cast<uint32_t>(code);
}

}  // namespace qob
