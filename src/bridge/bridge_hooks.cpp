// The bridge side of the interpreter's hooks (interp/bridge_hooks.h): native
// procedures, COM virtual calls and late binding, native pointer classes.
// The interpreter declares them, the bridge implements them.
#include "interp/bridge_hooks.h"

#include "bridge/com.h"
#include "bridge/native_call.h"
#include "bridge/pointer_classes.h"
#include "interp/exceptions.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"

namespace qob {

void bridge_libproc(CallFrame* frame, Instruction* ins) {
    auto* p = static_cast<const ProcDef*>(ins->ptr);
    // An operand that linking left empty keeps its name for this message.
    if (__builtin_expect(!p, 0)) raise_script_error(u"Native procedure not found: ", ins->name ? ins->name : "");
    native_call(p, frame->stack, nullptr);
}

void bridge_callcvirt(CallFrame* frame, Instruction* ins) {
    EvalStack* s = frame->stack;
    void* iface = pop_pointer(s);
    if (reinterpret_cast<uintptr_t>(iface) < kNullPageLimit) raise_script_error(u"callcvirt on a null interface.");
    void** vtable = *static_cast<void***>(iface);
    int32_t slot = ins->op.com.slot;
    if (reinterpret_cast<uintptr_t>(vtable) < kNullPageLimit || slot < 0)
        raise_script_error(u"callcvirt on an interface without a usable method table.");
    ProcDef d{};
    d.proc = vtable[slot];
    d.return_type = ins->op.com.ret;
    d.type = static_cast<uint8_t>(ins->op.com.convention);
    if (ins->op.com.convention < 0 || ins->op.com.convention > 255) d.type = 255;   // refused by native_call
    d.param_count = ins->op.com.argc;
    d.param_labels = ins->name2 ? ins->name2 : const_cast<char*>("");
    d.name = const_cast<char*>("callcvirt");
    native_call(&d, s, iface);
}

void bridge_com(CallFrame* frame, Instruction* ins) { com_invoke(frame, ins); }

void bridge_native_member(CallFrame* frame, Instruction* ins, void* object) { native_member(frame, ins, object); }

void* bridge_make_native_object(ClassDef* cls, CallFrame* frame) { return make_native_object(cls, frame); }

}  // namespace qob
