// Native calls are made by the bridge; until it provides these, each raises a
// script error naming the instruction (and a package that does not reach
// them runs normally).
#include "interp/bridge_hooks.h"

#include <string>

#include "interp/exceptions.h"
#include "loader/opcodes.h"

namespace qob {

namespace {

[[noreturn]] void not_available(const Instruction* ins, const char* what) {
    std::u16string text = u"Native call not available: ";
    const OpcodeInfo* info = opcode_info(ins ? ins->opcode : 0);
    for (const char* p = info ? info->mnemonic : "?"; *p; ++p) text += static_cast<char16_t>(*p);
    if (what && *what) {
        text += u' ';
        for (const char* p = what; *p; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    raise_script_error(text);
}

}  // namespace

void bridge_libproc(CallFrame*, Instruction* ins) { not_available(ins, ins->name); }
void bridge_callcvirt(CallFrame*, Instruction* ins) { not_available(ins, nullptr); }
void bridge_com(CallFrame*, Instruction* ins) { not_available(ins, nullptr); }

void bridge_native_member(CallFrame*, Instruction* ins, void*) {
    // ldfld and stfld only pop their object.
    if (ins->opcode == op_ldfld || ins->opcode == op_stfld) return;
    not_available(ins, ins->name2 ? ins->name2 : ins->name);
}

void* bridge_make_native_object(ClassDef* cls, CallFrame*) {
    std::u16string text = u"Native call not available: native object ";
    for (const char* p = cls && cls->name ? cls->name : ""; *p; ++p) text += static_cast<char16_t>(*p);
    raise_script_error(text);
}

}  // namespace qob
