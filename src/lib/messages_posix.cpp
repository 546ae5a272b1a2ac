// The host build has no window system and so no message loop: both
// functions are script errors there.
#include "interp/exceptions.h"
#include "lib/std_group.h"

namespace qob {

namespace {

void std_message_loop(CallFrame*) { raise_script_error(u"MessageLoop: no message loop on this platform."); }
void std_message_step(CallFrame*) { raise_script_error(u"message_step: no message loop on this platform."); }

}  // namespace

const StdBinding kMessageLoopFunctions[] = {
    {"MessageLoop", std_message_loop},
    {"message_step", std_message_step},
};
QOB_STD_GROUP(message_loop, kMessageLoopFunctions);

}  // namespace qob
