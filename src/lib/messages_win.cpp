// The message loop: MessageLoop and its one-step companion message_step.
#include <windows.h>

#include "interp/stack_ops.h"
#include "lib/std_group.h"

namespace qob {

namespace {

// MessageLoop -> the quit message's wParam. Gets, translates and dispatches
// the calling thread's messages until WM_QUIT (or until GetMessage fails,
// which with no window filter only an invalid message buffer could cause).
void std_message_loop(CallFrame* f) {
    MSG msg{};
    for (;;) {
        BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0 || r == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    push_int(f->stack, static_cast<int32_t>(msg.wParam));
}

// message_step: waits for one message; unless it is WM_QUIT, translates and
// dispatches it.
void std_message_step(CallFrame*) {
    MSG msg{};
    if (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

const StdBinding kMessageLoopFunctions[] = {
    {"MessageLoop", std_message_loop},
    {"message_step", std_message_step},
};
QOB_STD_GROUP(message_loop, kMessageLoopFunctions);

}  // namespace qob
