#include "bridge/native_call.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/runtime.h"
#include "interp/exceptions.h"
#include "interp/stack_ops.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#endif

namespace qob {

// The record native_call_x86.S works from. Offsets are used by the assembly
// code; keep both in step.
struct NativeInvoke {
    void* entry;               //  0
    const char* letters;       //  4  argument letters, declaration order
    int32_t argc;              //  8
    const StackValue* top;     // 12  the cell of the last argument
    void* self;                // 16
    uint32_t flags;            // 20  kFlag* below
    int32_t arg_bytes;         // 24  bytes of native arguments, `this` included
    uint32_t eax;              // 28  out
    uint32_t edx;              // 32  out
    const char16_t* empty;     // 36  the text passed for a string without characters
    double st0;                // 40  out (only with kFlagReadSt0)
    uint32_t esp_before;       // 48  out: esp at the call
    uint32_t esp_after;        // 52  out: esp after it returned
    // The fault guard's (Windows): what was caught, and how to tell a fault
    // of this call from one in script code a callback runs meanwhile.
    uint32_t fault_code;       // 56  out: 0, or the system's exception code
    uint32_t fault_address;    // 60  out: the address accessed (access violations), else the instruction's
    uint32_t fault_access;     // 64  out: 0 read, 1 write, 8 execute
    const EvalStack* stack;    // 68  the calling thread's stack
    int32_t depth;             // 72  its call depth at the call
};
static_assert(offsetof(NativeInvoke, letters) == 4 && offsetof(NativeInvoke, argc) == 8 &&
              offsetof(NativeInvoke, top) == 12 && offsetof(NativeInvoke, self) == 16 &&
              offsetof(NativeInvoke, flags) == 20 && offsetof(NativeInvoke, arg_bytes) == 24 &&
              offsetof(NativeInvoke, eax) == 28 && offsetof(NativeInvoke, edx) == 32 &&
              offsetof(NativeInvoke, empty) == 36 && offsetof(NativeInvoke, st0) == 40 &&
              offsetof(NativeInvoke, esp_before) == 48 && offsetof(NativeInvoke, esp_after) == 52);
static_assert(sizeof(StackValue) == 24 && offsetof(StackValue, lo) == 4 && offsetof(StackValue, hi) == 8 &&
              offsetof(StackValue, str) + offsetof(RtString, data) == 12,
              "native_call_x86.S reads cells by these offsets");

// At most one of the first two flags is set, and neither when there is no `this`.
constexpr uint32_t kFlagThisInEcx = 1;
constexpr uint32_t kFlagPushThis = 2;
constexpr uint32_t kFlagReadSt0 = 4;

extern "C" void qob_native_invoke(NativeInvoke* call);

namespace {

// Digits are put in front as they are split off: 305 grows as "5", "05", "305". The test comes
// last so that 0 gives "0" rather than an empty text.
std::u16string decimal(unsigned v) {
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v);
    return out;
}

[[noreturn]] __attribute__((noinline)) void no_entry_point(const ProcDef* d) {
    raise_script_error(u"Native procedure has no entry point: ", descriptor_name(d));
}

[[noreturn]] __attribute__((noinline)) void bad_letter(const ProcDef* d, char letter) {
    std::u16string text = u"Unsupported argument type '";
    // Going through unsigned char avoids sign extension: the byte 0xE9 becomes U+00E9, not U+FFE9.
    text += static_cast<char16_t>(static_cast<unsigned char>(letter));
    text += u"' in native call ";
    text += widen_narrow(descriptor_name(d));
    raise_script_error(text);
}

[[noreturn]] __attribute__((noinline)) void bad_convention(const ProcDef* d) {
    std::u16string text = u"Unknown calling convention ";
    text += decimal(d->type);
    text += u" in native call ";
    text += widen_narrow(descriptor_name(d));
    raise_script_error(text);
}

// The cell at `index` failed its letter: it and everything above it are
// popped, then the conversion error names its type and the wanted one.
[[noreturn]] __attribute__((noinline)) void reject(EvalStack* s, int32_t index, uint32_t want) {
    // Lowering the count leaves the cell's content alone, so its tag can still be read for the
    // message. With arguments in cells 4 to 6 and the middle one wrong, the count becomes 5 and
    // the first argument stays.
    s->count = index;
    conversion_error(static_cast<int>(s->cells[index].tag), static_cast<int>(want));
}

std::u16string hex_address(uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(a));
    return widen_narrow(buf);
}

// "library.procedure" (the library without ".dll"), or the procedure's name.
std::u16string full_name(const ProcDef* d) {
    std::u16string text;
    if (d->library && d->library->name && *d->library->name) {
        std::string lib = d->library->name;
        if (lib.size() > 4 && (lib.compare(lib.size() - 4, 4, ".dll") == 0 || lib.compare(lib.size() - 4, 4, ".DLL") == 0))
            lib.resize(lib.size() - 4);
        text = widen_narrow(lib.c_str());
        text += u'.';
    }
    text += widen_narrow(descriptor_name(d));
    return text;
}

[[noreturn]] __attribute__((noinline)) void stack_imbalance(const ProcDef* d, int32_t removed, int32_t declared) {
    std::u16string text = u"Stack imbalance in ";
    text += full_name(d);
    text += u": the procedure removed ";
    text += decimal(static_cast<unsigned>(removed < 0 ? 0 : removed));
    text += u" bytes of arguments, its declaration gives ";
    text += decimal(static_cast<unsigned>(declared));
    text += u" (difference ";
    int32_t diff = removed - declared;
    if (diff < 0) text += u'-';
    text += decimal(static_cast<unsigned>(diff < 0 ? -diff : diff));
    text += u" bytes).";
    raise_script_error(text);
}

inline bool is_word(uint32_t t) { return t == vt_int || t == vt_bool; }
// Bool and long are not accepted here; the letter n has its own list, which does take a long.
inline bool is_pointer_like(uint32_t t) {
    return t == vt_pointer || t == vt_int || t == vt_idispatch || t == vt_iunknown || t == vt_string;
}

}  // namespace

std::u16string native_fault_text(const ProcDef* d, uint32_t code, uint32_t address, uint32_t access) {
    std::u16string text;
    auto at = [&](const char16_t* what) {
        text = what;
        text += u" at ";
        text += hex_address(address);
    };
    switch (code) {
        case 0xC0000005u:   // access violation
        case 0xC0000006u:   // in-page error
            text = code == 0xC0000005u ? u"Access violation " : u"In-page error ";
            text += access == 1 ? u"writing " : access == 8 ? u"executing " : u"reading ";
            text += hex_address(address);
            break;
        case 0xC000001Du: at(u"Illegal instruction"); break;
        case 0xC0000096u: at(u"Privileged instruction"); break;
        case 0x80000002u: at(u"Data misalignment"); break;
        case 0xC00000FDu: text = u"Stack overflow"; break;
        case 0xC0000094u: text = u"Integer division by zero"; break;
        case 0xC0000095u: text = u"Integer overflow"; break;
        case 0xC000008Cu: text = u"Array bounds exceeded"; break;
        case 0xC000008Eu: text = u"Floating-point division by zero"; break;
        case 0xC0000091u: text = u"Floating-point overflow"; break;
        case 0xC0000093u: text = u"Floating-point underflow"; break;
        case 0xC0000090u: text = u"Invalid floating-point operation"; break;
        case 0xC000008Fu: text = u"Inexact floating-point result"; break;
        case 0xC000008Du: text = u"Floating-point denormal operand"; break;
        case 0xC0000092u: text = u"Floating-point stack fault"; break;
        default: text = u"Native fault " + hex_address(code); break;
    }
    text += u" in ";
    text += full_name(d);
    return text;
}

void native_fault(const ProcDef* d, uint32_t code, uint32_t address, uint32_t access) {
#if defined(_WIN32)
    // The overflow used up the stack's guard page: set it again, so that a
    // later overflow on this thread is caught as well.
    if (code == 0xC00000FDu) _resetstkoflw();
#endif
    raise_script_error(native_fault_text(d, code, address, access));
}

const char* descriptor_name(const ProcDef* d) { return d && d->name ? d->name : "(unnamed)"; }

void native_call(const ProcDef* d, EvalStack* s, void* self) {
    if (__builtin_expect(!d->proc, 0)) no_entry_point(d);
    if (__builtin_expect(d->type > conv_thiscall, 0)) bad_convention(d);
    const char* letters = d->param_labels ? d->param_labels : "";
    int32_t argc = d->param_count > 0 ? d->param_count : 0;

    // Check every argument against its letter before anything is called, so
    // that the conversion error leaves nothing half done.
    int32_t index = s->count - 1;
    int32_t bytes = 0;
    for (int32_t i = argc - 1; i >= 0; --i) {
        char c = letters[i];
        uint32_t want;
        int32_t width = 4;
        bool ok;
        if (__builtin_expect(index < 0, 0)) {
            s->count = 0;
            stack_underflow();
        }
        uint32_t t = s->cells[index].tag;
        switch (c) {
            case 'b': case 'c': case 'e': case 'i': case 'm':
                ok = is_word(t);
                want = vt_int;
                break;
            case 'p': case 's': case 'v':
                ok = is_pointer_like(t);
                want = vt_pointer;
                break;
            case 'n':
                ok = t == vt_pointer || t == vt_int || t == vt_long || t == vt_string;
                want = vt_int;
                break;
            case 'f':
                ok = t == vt_int || t == vt_double || t == vt_long;
                want = vt_float;
                break;
            case 'd':
                ok = t == vt_double;
                want = vt_double;
                width = 8;
                break;
            case 'l':
                ok = is_word(t) || t == vt_long;
                want = vt_long;
                width = 8;
                break;
            default: bad_letter(d, c);
        }
        if (__builtin_expect(!ok, 0)) reject(s, index, want);
        bytes += width;
        --index;
    }

    NativeInvoke call;
    call.entry = d->proc;
    call.letters = letters;
    call.argc = argc;
    call.top = s->cells + (s->count - 1);
    call.self = self;
    call.flags = 0;
    if (self) {
        if (d->type == conv_thiscall) {
            call.flags |= kFlagThisInEcx;
        } else {
            call.flags |= kFlagPushThis;
            bytes += 4;
        }
    }
    uint8_t ret = d->return_type;
    if (ret == 'f' || ret == 'd') call.flags |= kFlagReadSt0;
    call.arg_bytes = bytes;
    call.empty = RtString::empty_text();
    call.fault_code = 0;
    call.stack = s;
    call.depth = s->depth;
    qob_native_invoke(&call);

    // The arguments leave the stack only now (see the header).
    s->count = index + 1;
    if (__builtin_expect(call.fault_code != 0, 0))
        native_fault(d, call.fault_code, call.fault_address, call.fault_access);
    if (__builtin_expect(d->type == conv_stdcall && static_cast<int32_t>(call.esp_after - call.esp_before) != bytes, 0) &&
        Runtime::current && Runtime::current->system.DebugMode)
        stack_imbalance(d, static_cast<int32_t>(call.esp_after - call.esp_before), bytes);
    switch (ret) {
        case 'v': return;
        case 'p': push_pointer(s, reinterpret_cast<void*>(static_cast<uintptr_t>(call.eax))); return;
        case 'd': push_double(s, call.st0); return;
        case 'f': push_double(s, static_cast<double>(static_cast<float>(call.st0))); return;
        default: break;
    }
    if (d->type == conv_stdcall) {
        switch (ret) {
            case 'l':
                push_long(s, static_cast<int64_t>((static_cast<uint64_t>(call.edx) << 32) | call.eax));
                return;
            case 'm': push_int(s, static_cast<int16_t>(call.eax & 0xFFFF)); return;
            default: break;
        }
    }
    push_int(s, static_cast<int32_t>(call.eax));
}

}  // namespace qob

#if defined(_WIN32)
extern "C" void qob_native_fault_resume();

// The handler of the registration record qob_native_invoke links in. `frame`
// is the record, 20 bytes below the invoke's ebp; the NativeInvoke is its
// argument. A fault of the kinds native_fault_text names, raised while this
// call's own native code runs (the call depth is still the one at the call:
// while a callback runs script code the depth is higher, and a fault there
// is the runtime's own and goes on to the process's report), is recorded,
// and the thread resumes at the invoke's epilogue with the frame restored.
extern "C" EXCEPTION_DISPOSITION __cdecl qob_native_fault_handler(EXCEPTION_RECORD* rec, void* frame, CONTEXT* ctx,
                                                                   void*) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    switch (rec->ExceptionCode) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK: break;
        default: return ExceptionContinueSearch;
    }
    uintptr_t ebp = reinterpret_cast<uintptr_t>(frame) + 20;
    qob::NativeInvoke* call;
    std::memcpy(&call, reinterpret_cast<const void*>(ebp + 8), sizeof call);
    if (call->stack && call->stack->depth != call->depth) return ExceptionContinueSearch;
    call->fault_code = rec->ExceptionCode;
    if ((rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION || rec->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        rec->NumberParameters >= 2) {
        call->fault_access = static_cast<uint32_t>(rec->ExceptionInformation[0]);
        call->fault_address = static_cast<uint32_t>(rec->ExceptionInformation[1]);
    } else {
        call->fault_access = 0;
        call->fault_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec->ExceptionAddress));
    }
    ctx->Ebp = static_cast<DWORD>(ebp);
    ctx->Esp = static_cast<DWORD>(reinterpret_cast<uintptr_t>(frame));
    ctx->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&qob_native_fault_resume));
    ctx->EFlags &= ~0x400u;   // direction flag
    return ExceptionContinueExecution;
}
#endif
