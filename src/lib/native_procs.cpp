// Std functions of the native bridge: procedures by name (Proc, GetProc),
// calls through a ProcDef or an explicit signature (CallProc,
// call_signature), code supplied by scripts (proc_install_code,
// code_next_address), the native heap routines (heap_routine), and native
// function pointers for script methods and the built-in procedures
// (EntryPoint).
#include <cstdint>
#include <cstring>
#include <string>

#include "bridge/code_buffer.h"
#include "bridge/native_call.h"
#include "bridge/pointer_classes.h"
#include "bridge/thread_proc.h"
#include "bridge/window_host.h"
#include "core/name_hash.h"
#include "host/runtime.h"
#include "interp/exceptions.h"
#include "interp/stack_ops.h"
#include "lib/std_group.h"
#include "platform/platform.h"

namespace qob {

namespace {

NativeTable& natives() { return Runtime::current->natives; }

// CallProc(arguments..., ProcDef) -> as declared.
void std_call_proc(CallFrame* f) {
    auto* p = static_cast<const ProcDef*>(pop_pointer(f->stack));
    if (!p) raise_script_error(u"CallProc of a null procedure.");
    if (reinterpret_cast<uintptr_t>(p) < 0x10000) null_pointer_access();
    native_call(p, f->stack, nullptr);
}

// call_signature(arguments..., entry point, return letter, argument letters,
// convention) -> as given.
void std_call_signature(CallFrame* f) {
    EvalStack* s = f->stack;
    int32_t convention = pop_int(s);
    std::string letters = acp_text(pop_string(s));
    int32_t ret = pop_int(s);
    void* entry = pop_pointer(s);
    ProcDef d{};
    d.proc = entry;
    d.return_type = static_cast<uint8_t>(ret);
    d.type = convention >= 0 && convention <= 255 ? static_cast<uint8_t>(convention) : 255;
    d.param_count = static_cast<int32_t>(letters.size());
    d.param_labels = letters.data();
    d.esp_size = convention == conv_cdecl ? NativeTable::cdecl_bytes(letters.c_str()) : 0;
    d.name = const_cast<char*>("call_signature");
    native_call(&d, s, nullptr);
}

// Proc(library, name, return letter, argument letters, convention) -> the
// ProcDef of that name, bound now when there is none yet; null when binding
// failed.
void std_proc(CallFrame* f) {
    EvalStack* s = f->stack;
    int32_t convention = pop_int(s);
    std::string letters = acp_text(pop_string(s));
    int32_t ret = pop_int(s);
    std::string name = acp_text(pop_string(s));
    ProcDef* p = natives().find_proc(name_hash(name.c_str()));
    std::string library = acp_text(pop_string(s));
    if (!p) p = natives().bind(library.c_str(), name.c_str(), ret, letters.c_str(), convention, false);
    push_pointer(s, p);
}

// GetProc(name) -> the ProcDef whose hash is the name's (UTF-16 form), or null.
void std_get_proc(CallFrame* f) {
    RtString& name = pop_string(f->stack);
    uint32_t h = name_hash(name.chars(), static_cast<size_t>(name.len));
    push_pointer(f->stack, natives().find_proc(h));
}

// proc_install_code(code record {bytes, length}, name) -> the ProcDef, whose
// entry point becomes a copy of the bytes in executable memory if it had none.
void std_proc_install_code(CallFrame* f) {
    EvalStack* s = f->stack;
    std::string name = acp_text(pop_string(s));
    ProcDef* p = natives().find_proc(name_hash(name.c_str()));
    auto* record = static_cast<const uint32_t*>(pop_pointer(s));
    // A null record installs nothing; any other address in the null page, or
    // bytes there, is the null-pointer error.
    if (record && reinterpret_cast<uintptr_t>(record) < 0x10000) null_pointer_access();
    if (p && !p->proc && record) {
        const void* bytes = reinterpret_cast<const void*>(static_cast<uintptr_t>(record[0]));
        auto length = static_cast<int32_t>(record[1]);
        if (bytes && length > 0 && reinterpret_cast<uintptr_t>(bytes) < 0x10000) null_pointer_access();
        if (bytes && length > 0) {
            if (CodeBuffer* cb = code_buffer()) p->proc = cb->place_code(bytes, static_cast<size_t>(length));
        }
    }
    push_pointer(s, p);
}

// code_next_address(byte count) -> where the next code of that size would go.
void std_code_next_address(CallFrame* f) {
    int32_t n = pop_int(f->stack);
    CodeBuffer* cb = code_buffer();
    push_pointer(f->stack, cb && n >= 0 ? cb->reserve_space(static_cast<size_t>(n)) : nullptr);
}

// heap_routine(selector) -> 0: the allocation routine behind malloc, 1: the
// release routine (both Cdecl), else null.
void std_heap_routine(CallFrame* f) {
    int32_t which = pop_int(f->stack);
    void* r = which == 0 ? reinterpret_cast<void*>(qob_heap_alloc)
              : which == 1 ? reinterpret_cast<void*>(qob_heap_free)
                           : nullptr;
    push_pointer(f->stack, r);
}

// EntryPoint(name, convention) -> a native function pointer: a built-in
// procedure, or the thunk of the script method of that qualified name; null
// when the name names neither (or the method cannot be a callback).
void std_entry_point(CallFrame* f) {
    EvalStack* s = f->stack;
    int32_t convention = pop_int(s);
    std::string name = acp_text(pop_string(s));
    void* p = nullptr;
    if (name == "ThreadProc") {
        p = reinterpret_cast<void*>(qob_thread_proc);
    } else if ((p = window_procedure(name.c_str())) == nullptr &&
               name != "InitWndProc" && name != "StdWndProc" && name != "ExtWndProc" && name != "DefWindowProc") {
        if (CodeBuffer* cb = code_buffer())
            if (Thunk* t = cb->get_thunk(name.c_str(), convention)) p = t->code;
    }
    push_pointer(s, p);
}

}  // namespace

const StdBinding kNativeProcFunctions[] = {
    {"Proc", std_proc},
    {"GetProc", std_get_proc},
    {"CallProc", std_call_proc},
    {"EntryPoint", std_entry_point},
    {"call_signature", std_call_signature},
    {"proc_install_code", std_proc_install_code},
    {"code_next_address", std_code_next_address},
    {"heap_routine", std_heap_routine},
};
QOB_STD_GROUP(native, kNativeProcFunctions);

}  // namespace qob
