/*
 * Calls a native procedure with arguments taken from the script stack. Each argument cell is first
 * checked against its descriptor letter while the native size is added up; then a NativeInvoke
 * record is filled in and passed to the assembly routine, which makes the call and stores the raw
 * result registers. Afterwards the argument cells are popped and the result is pushed in the form
 * the return letter and convention ask for. The order matters: nothing may be called before all
 * checks pass, and the cells must stay in place until the callee returns.
 */
#include "bridge/native_call.h"

#include <cstddef>
#include <string>

#include "interp/exceptions.h"
#include "interp/stack_ops.h"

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
    // `this` is counted here when it is pushed, not when it travels in ecx.
    int32_t arg_bytes;         // 24  bytes of native arguments, `this` included
    uint32_t eax;              // 28  out
    uint32_t edx;              // 32  out
    const char16_t* empty;     // 36  the text passed for a string without characters
    // Left unset without the flag, so it may be read just for the return letters that set it.
    double st0;                // 40  out (only with kFlagReadSt0)
};
// Inserting or moving a field stops the build here instead of letting the assembly code read the
// wrong word.
static_assert(offsetof(NativeInvoke, letters) == 4 && offsetof(NativeInvoke, argc) == 8 &&
              offsetof(NativeInvoke, top) == 12 && offsetof(NativeInvoke, self) == 16 &&
              offsetof(NativeInvoke, flags) == 20 && offsetof(NativeInvoke, arg_bytes) == 24 &&
              offsetof(NativeInvoke, eax) == 28 && offsetof(NativeInvoke, edx) == 32 &&
              offsetof(NativeInvoke, empty) == 36 && offsetof(NativeInvoke, st0) == 40);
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

inline bool is_word(uint32_t t) { return t == vt_int || t == vt_bool; }
// Bool and long are not accepted here; the letter n has its own list, which does take a long.
inline bool is_pointer_like(uint32_t t) {
    return t == vt_pointer || t == vt_int || t == vt_idispatch || t == vt_iunknown || t == vt_string;
}

}  // namespace

const char* descriptor_name(const ProcDef* d) { return d && d->name ? d->name : "(unnamed)"; }

void native_call(const ProcDef* d, EvalStack* s, void* self) {
    if (__builtin_expect(!d->proc, 0)) no_entry_point(d);
    // The code below distinguishes just StdCall, Cdecl and ThisCall, so other values must stop
    // here.
    if (__builtin_expect(d->type > conv_thiscall, 0)) bad_convention(d);
    const char* letters = d->param_labels ? d->param_labels : "";
    int32_t argc = d->param_count > 0 ? d->param_count : 0;

    // Check every argument against its letter before anything is called, so
    // that the conversion error leaves nothing half done.
    int32_t index = s->count - 1;
    int32_t bytes = 0;
    // Letters are in declaration order and the last argument is on top, so both are walked
    // backwards together. With 5 cells and 2 arguments, index goes from 4 to 2, the cell just
    // below the arguments.
    for (int32_t i = argc - 1; i >= 0; --i) {
        char c = letters[i];
        // The type named in the conversion error, which need not be the only one accepted: a bad
        // cell for n is reported as wanting an int, although pointers, longs and strings pass too.
        uint32_t want;
        int32_t width = 4;
        bool ok;
        // Fewer cells than declared arguments: the stack is emptied before the error is raised.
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
        // The letters "id" add up to 4 + 8 = 12 bytes.
        bytes += width;
        --index;
    }

    NativeInvoke call;
    call.entry = d->proc;
    call.letters = letters;
    call.argc = argc;
    // The cells are passed by address, not copied, so they have to stay where they are during the
    // call.
    call.top = s->cells + (s->count - 1);
    call.self = self;
    call.flags = 0;
    // With "id" and a pushed `this`, the total rises from 12 to 16 bytes; for ThisCall it stays at
    // 12.
    if (self) {
        if (d->type == conv_thiscall) {
            call.flags |= kFlagThisInEcx;
        } else {
            call.flags |= kFlagPushThis;
            bytes += 4;
        }
    }
    uint8_t ret = d->return_type;
    // Floating results come back in st0 on x86, not in eax. These two letters must match the cases
    // below that read call.st0.
    if (ret == 'f' || ret == 'd') call.flags |= kFlagReadSt0;
    call.arg_bytes = bytes;
    call.empty = RtString::empty_text();
    qob_native_invoke(&call);

    // The arguments leave the stack only now (see the header).
    s->count = index + 1;
    // These letters mean the same under all three conventions; l and m are special for StdCall
    // alone.
    switch (ret) {
        case 'v': return;
        case 'p': push_pointer(s, reinterpret_cast<void*>(static_cast<uintptr_t>(call.eax))); return;
        case 'd': push_double(s, call.st0); return;
        // The trip through float drops the extra precision st0 may carry, so the script sees
        // exactly a single's value.
        case 'f': push_double(s, static_cast<double>(static_cast<float>(call.st0))); return;
        default: break;
    }
    if (d->type == conv_stdcall) {
        switch (ret) {
            case 'l':
                // edx is widened before the shift, since shifting a 32-bit value by 32 is
                // undefined. With edx 1 and eax 2 the result is 4294967298.
                push_long(s, static_cast<int64_t>((static_cast<uint64_t>(call.edx) << 32) | call.eax));
                return;
            // The upper half of eax is ignored: 0x1234FFFF gives -1.
            case 'm': push_int(s, static_cast<int16_t>(call.eax & 0xFFFF)); return;
            default: break;
        }
    }
    // Reached by the remaining letters, and by l and m under Cdecl and ThisCall, where the whole
    // of eax is pushed as an int and edx is not used.
    push_int(s, static_cast<int32_t>(call.eax));
}

}  // namespace qob
