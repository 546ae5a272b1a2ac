#include "bridge/com.h"

#include "interp/exceptions.h"
#include "interp/stack_ops.h"

namespace qob {

// The host build has no COM.
void* com_create(const RtString&) { raise_script_error(u"COM late binding not available"); }

void com_invoke(CallFrame*, Instruction*) { raise_script_error(u"COM late binding not available"); }

}  // namespace qob
