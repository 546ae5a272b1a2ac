// The executable-code buffer and the thunk generator.
//
// Thunk code, for a method with parameter letters L (its first P slot
// letters), return letter R and convention C. ctx is the address of the
// thunk's MethodRef; b counts argument bytes from 8 (the first native
// argument is at [ebp+8]):
//
//   55 8B EC                 push ebp; mov ebp, esp
//   83 EC 18                 sub esp, 24          the per-call ThunkCall record
//   51            (ThisCall) push ecx             the incoming this, at [ebp-28]
//   C7 45 E8 ctx             record.ref := ctx
//   8D 45 E8 89 45 FC        record.record := the record's address ([ebp-4])
//   FF 75 FC B8 enter FF D0 59
//                            enter(record): the thread's stack into the record
//   FF 75 FC B8 set-this FF D0 83 C4 08   (ThisCall) set_this(record, saved ecx)
//   per letter of L, in order:
//     i m n p   FF 75 b  FF 75 FC  B8 push-int  FF D0  83 C4 08       b += 4
//     l         FF 75 b+4  FF 75 b  FF 75 FC  B8 push-long  FF D0  83 C4 0C   b += 8
//     d         the same with push-double                             b += 8
//   FF 75 FC B8 invoke FF D0 invoke(record); the record pointer stays pushed
//                            (invoke-drop when R is not int-like)
//   59 FF 75 FC B8 result FF D0   (R int-like) eax := result(record)
//   8B E5 5D                 mov esp, ebp; pop ebp
//   C2 (b-8) 00              StdCall and ThisCall: ret, removing the arguments
//   C3                       Cdecl
//
// B8 x FF D0 is mov eax, imm32; call eax, to a routine of this file.
//
// Against the plain form (one local holding ctx, the stack and `this` kept in
// the MethodRef) the thunk reserves a 24-byte ThunkCall record in its own
// frame and hands the routines the record's address: the stack found at
// entry and the incoming `this` belong to that one call, so a nested call of
// the same thunk, or a call on another thread, cannot overwrite them. The
// epilogue is mov esp, ebp instead of two pops, for the same reason.
//
// Also beyond the plain form: the result step is made for every int-like
// return letter (i, n, p, b, c, e, m), not only i, n and p, so that a
// callback returning bool hands Windows its value; and a method whose result
// is not passed back has it removed from the stack by invoke-drop, so repeated
// callbacks do not fill the stack; and a method that ends without `return`
// (after an error, for example) passes back 0, not what it left on the stack.
//
// Refused (get_thunk returns null): a name that names no script method,
// conventions other than 0, 1 and 2, parameter letters other than i m n p l
// d (the generated code could not pass them), code longer than the 512-byte
// staging buffer (more than 28 four-byte parameters), and more argument bytes
// than a signed 8-bit displacement reaches (more than 15 eight-byte ones).
#include "bridge/code_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "bridge/script_entry.h"
#include "bridge/thread_table.h"
#include "host/runtime.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/objects.h"
#include "interp/protected_run.h"
#include "interp/stack_ops.h"
#include "platform/platform.h"

// The routines that thunk code calls. Thunk code keeps the stack only 4-byte
// aligned, while the Linux i386 ABI promises 16 bytes at every call: a
// routine that calls on into the runtime realigns the stack first
// (QOB_THUNK_ROUTINE). The argument pushes and the result step are leaves on
// their common path, touch only integer registers and memory, and call
// nothing (QOB_THUNK_LEAF); their rare paths go on to a realigning routine.
// Hidden visibility lets position-independent code reach them directly.
#if defined(_WIN32)
#define QOB_THUNK_ROUTINE extern "C" __attribute__((cdecl))
#define QOB_THUNK_LEAF extern "C" __attribute__((cdecl))
#define QOB_THUNK_SLOW extern "C" __attribute__((cdecl, noinline, cold))
#else
#define QOB_THUNK_ROUTINE extern "C" __attribute__((cdecl, force_align_arg_pointer, visibility("hidden")))
#define QOB_THUNK_LEAF extern "C" __attribute__((cdecl, visibility("hidden")))
#define QOB_THUNK_SLOW \
    extern "C" __attribute__((cdecl, force_align_arg_pointer, noinline, cold, visibility("hidden")))
#endif

namespace qob {

namespace {

bool int_like(int letter) { return thunk_passes_result(letter); }

// A script error that arrives at a thunk's boundary (outside any running
// method): reported like an uncaught exception of the referenced method.
void report_at_boundary(const ThunkCall* c, qob_exception* e) {
    report_entry_error(c->ref ? c->ref->method : nullptr, c->stack, c->base, e);
}

void fail_call(ThunkCall* c, qob_exception* e) {
    if (e) report_at_boundary(c, e);
    c->failed = 1;
    if (c->stack) c->stack->count = c->base;
}

template <class F>
void guarded(ThunkCall* c, F&& f) {
    if (c->failed) return;
    qob_exception* e = nullptr;
    if (!run_protected(e, f)) fail_call(c, e);
}

}  // namespace

// --- the runtime entry routines of thunk code ---------------------------------

// Any thread but the main one: its stack through the table (made on demand
// for a thread the runtime did not start).
QOB_THUNK_SLOW void qob_thunk_enter_slow(ThunkCall* c) {
    try {
        c->stack = callback_stack();
    } catch (...) {
        c->stack = nullptr;
    }
    if (c->stack)
        c->base = c->stack->count;
    else
        c->failed = 1;
}

QOB_THUNK_ROUTINE void qob_thunk_enter(ThunkCall* c) {
    c->self = nullptr;
    c->failed = 0;
    c->base = 0;
    // The main thread's stack without a lock.
    Runtime* rt = Runtime::current;
    EvalStack* s = rt && rt->threads ? rt->threads->head_stack(platform::current_thread_id()) : nullptr;
    c->stack = s;
    if (__builtin_expect(s != nullptr, 1)) {
        c->base = s->count;
        return;
    }
    qob_thunk_enter_slow(c);
}

QOB_THUNK_LEAF void qob_thunk_set_this(ThunkCall* c, void* self) { c->self = self; }

// The rare paths of push int and result: a full stack, an earlier failure
// of this call, a result that is not an int.
QOB_THUNK_SLOW void qob_thunk_push_int_slow(ThunkCall* c, int32_t v) {
    guarded(c, [&] { push_int(c->stack, v); });
}

QOB_THUNK_LEAF void qob_thunk_push_int(ThunkCall* c, int32_t v) {
    EvalStack* s = c->stack;
    if (__builtin_expect(!c->failed && s->count < kStackCells, 1)) {
        StackValue& cell = s->cells[s->count];
        cell.tag = vt_int;
        cell.lo = static_cast<uint32_t>(v);
        s->count += 1;
        return;
    }
    qob_thunk_push_int_slow(c, v);
}

QOB_THUNK_ROUTINE void qob_thunk_push_long(ThunkCall* c, uint32_t lo, uint32_t hi) {
    guarded(c, [&] { push_long(c->stack, static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo)); });
}

QOB_THUNK_ROUTINE void qob_thunk_push_double(ThunkCall* c, double d) {
    guarded(c, [&] { push_double(c->stack, d); });
}

// Only a result the method returned is passed back: after an error (or
// without `return`) the stack is back at the record's base (run_entry_method
// cuts it to where the arguments began), so that the result step finds
// nothing and gives 0. A method whose result no result step takes runs
// through invoke_drop, which removes what it returned.
QOB_THUNK_ROUTINE int32_t qob_thunk_invoke(ThunkCall* c) {
    if (!c->failed) run_entry_method(c->ref->method, c->self, c->stack);
    return 0;
}

QOB_THUNK_ROUTINE int32_t qob_thunk_invoke_drop(ThunkCall* c) {
    if (c->failed) return 0;
    run_entry_method(c->ref->method, c->self, c->stack);
    if (c->stack->count > c->base) c->stack->count = c->base;
    return 0;
}

QOB_THUNK_SLOW int32_t qob_thunk_result_slow(ThunkCall* c) {
    if (c->failed) return 0;
    return take_entry_result(c->ref->method, c->stack, c->base);
}

QOB_THUNK_LEAF int32_t qob_thunk_result(ThunkCall* c) {
    EvalStack* s = c->stack;
    int32_t top = c->failed ? -1 : s->count - 1;
    if (__builtin_expect(top >= c->base && s->cells[top].tag == vt_int, 1)) {   // the common case
        s->count = c->base;
        return s->cells[top].as_int();
    }
    return qob_thunk_result_slow(c);
}

// --- the generator ----------------------------------------------------------------

namespace {

struct Emitter {
    uint8_t* out;
    size_t n = 0;
    bool overflow = false;
    void b(std::initializer_list<uint8_t> bytes) {
        for (uint8_t x : bytes) byte(x);
    }
    void byte(uint8_t x) {
        if (n >= kStagingBytes) {
            overflow = true;
            return;
        }
        out[n++] = x;
    }
    void word(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void call(void* routine) {   // mov eax, imm32; call eax
        byte(0xB8);
        word(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(routine)));
        b({0xFF, 0xD0});
    }
};

void* routine(void (*f)(ThunkCall*)) { return reinterpret_cast<void*>(f); }
template <class... A>
void* routine(void (*f)(ThunkCall*, A...)) {
    return reinterpret_cast<void*>(f);
}
void* routine(int32_t (*f)(ThunkCall*)) { return reinterpret_cast<void*>(f); }

}  // namespace

size_t generate_thunk(uint8_t* out, const MethodRef* ref, int convention) {
    Instruction* m = ref ? ref->method : nullptr;
    if (!m || convention < conv_stdcall || convention > conv_thiscall) return 0;
    const MethodDef* md = method_of(m);
    int pc = param_count(m);
    if (!md || pc < 0 || pc > md->var_counts || (pc > 0 && !md->var_types)) return 0;
    bool thiscall = convention == conv_thiscall;

    // The argument offsets first: every displacement must fit a signed byte.
    int b = 8;
    for (int i = 0; i < pc; ++i) {
        switch (md->var_types[i]) {
            case 'i': case 'm': case 'n': case 'p':
                if (b > 127) return 0;
                b += 4;
                break;
            case 'l': case 'd':
                if (b + 4 > 127) return 0;
                b += 8;
                break;
            default: return 0;
        }
    }

    Emitter e{out};
    uint32_t ctx = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ref));
    e.b({0x55, 0x8B, 0xEC});       // push ebp; mov ebp, esp
    e.b({0x83, 0xEC, 0x18});       // sub esp, 24
    if (thiscall) e.byte(0x51);    // push ecx
    e.b({0xC7, 0x45, 0xE8});       // mov dword [ebp-24], ctx
    e.word(ctx);
    e.b({0x8D, 0x45, 0xE8});       // lea eax, [ebp-24]
    e.b({0x89, 0x45, 0xFC});       // mov [ebp-4], eax
    e.b({0xFF, 0x75, 0xFC});       // enter(record)
    e.call(routine(qob_thunk_enter));
    e.byte(0x59);
    if (thiscall) {
        e.b({0xFF, 0x75, 0xFC});   // set_this(record, saved ecx)
        e.call(routine(qob_thunk_set_this));
        e.b({0x83, 0xC4, 0x08});
    }
    b = 8;
    for (int i = 0; i < pc; ++i) {
        char c = md->var_types[i];
        if (c == 'l' || c == 'd') {
            e.b({0xFF, 0x75, static_cast<uint8_t>(b + 4), 0xFF, 0x75, static_cast<uint8_t>(b), 0xFF, 0x75, 0xFC});
            e.call(c == 'l' ? routine(qob_thunk_push_long) : routine(qob_thunk_push_double));
            e.b({0x83, 0xC4, 0x0C});
            b += 8;
        } else {
            e.b({0xFF, 0x75, static_cast<uint8_t>(b), 0xFF, 0x75, 0xFC});
            e.call(routine(qob_thunk_push_int));
            e.b({0x83, 0xC4, 0x08});
            b += 4;
        }
    }
    e.b({0xFF, 0x75, 0xFC});       // invoke(record)
    e.call(int_like(md->type) ? routine(qob_thunk_invoke) : routine(qob_thunk_invoke_drop));
    if (int_like(md->type)) {
        e.b({0x59, 0xFF, 0x75, 0xFC});   // eax := result(record)
        e.call(routine(qob_thunk_result));
    }
    e.b({0x8B, 0xE5, 0x5D});       // mov esp, ebp; pop ebp
    if (convention == conv_cdecl) {
        e.byte(0xC3);
    } else {
        int removed = b - 8;
        e.b({0xC2, static_cast<uint8_t>(removed & 0xFF), static_cast<uint8_t>(removed >> 8)});
    }
    return e.overflow ? 0 : e.n;
}

// --- the buffer ---------------------------------------------------------------------

CodeBuffer::CodeBuffer() : page_size_(platform::page_size()) {
    if (page_size_ == 0) page_size_ = 4096;
}

CodeBuffer::~CodeBuffer() {
    if (thunks_) {
        for (int32_t i = 0; i < thunks_->Count; ++i) {
            auto* t = static_cast<Thunk*>(thunks_->Data[i]);
            std::free(t->name);
            std::free(t->ref);
            std::free(t);
        }
        CPointerList::destroy(thunks_);
    }
    std::free(staging_);
    if (pages_) {
        for (int32_t i = 0; i < pages_->Count; ++i)
            platform::free_executable(pages_->Data[i], reinterpret_cast<uintptr_t>(page_sizes_->Data[i]));
        CPointerList::destroy(pages_);
        CPointerList::destroy(page_sizes_);
    }
}

uint8_t* CodeBuffer::page_space(size_t n) {
    if (!current_page_ || current_size_ < n + page_used_) {
        // Code larger than a page gets a region of its own size, rounded up
        // to whole pages.
        size_t size = n <= page_size_ ? page_size_ : (n + page_size_ - 1) / page_size_ * page_size_;
        auto* page = static_cast<uint8_t*>(platform::alloc_executable(size));
        if (!page) return nullptr;
        if (!pages_) {
            pages_ = CPointerList::create();
            page_sizes_ = CPointerList::create();
        }
        pages_->add(page);
        page_sizes_->add(reinterpret_cast<void*>(size));
        platform::flush_instruction_cache(page, size);
        current_page_ = page;
        current_size_ = size;
        page_used_ = 0;
    }
    return current_page_ + page_used_;
}

void* CodeBuffer::reserve_space(size_t n) { return page_space(n); }

void* CodeBuffer::place_code(const void* bytes, size_t n) {
    uint8_t* at = page_space(n);
    if (!at) return nullptr;
    std::memcpy(at, bytes, n);
    page_used_ += n;
    platform::flush_instruction_cache(at, n);
    return at;
}

Thunk* CodeBuffer::get_thunk(const char* name, int convention) {
    if (thunks_)
        for (int32_t i = 0; i < thunks_->Count; ++i) {
            auto* t = static_cast<Thunk*>(thunks_->Data[i]);
            if (t->name && std::strcmp(t->name, name) == 0) return t;
        }
    Runtime* rt = Runtime::current;
    Instruction* m = rt ? rt->find_method_by_name(name) : nullptr;
    if (!m) return nullptr;
    if (!thunks_) thunks_ = CPointerList::create();
    if (!staging_) {
        staging_ = static_cast<uint8_t*>(std::calloc(1, kStagingBytes));
        if (!staging_) throw std::bad_alloc();
    }
    auto* ref = static_cast<MethodRef*>(std::calloc(1, sizeof(MethodRef)));
    if (!ref) throw std::bad_alloc();
    ref->method = m;
    ref->stack = rt->main_stack;
    staged_ = generate_thunk(staging_, ref, convention);
    void* code = staged_ ? place_code(staging_, staged_) : nullptr;
    std::memset(staging_, 0, kStagingBytes);
    staged_ = 0;
    if (!code) {
        std::free(ref);
        return nullptr;
    }
    auto* t = static_cast<Thunk*>(std::calloc(1, sizeof(Thunk)));
    size_t n = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!t || !copy) {
        std::free(t);
        std::free(copy);
        std::free(ref);
        throw std::bad_alloc();
    }
    std::memcpy(copy, name, n + 1);
    t->name = copy;
    t->code = code;
    t->ref = ref;
    t->convention = convention;
    thunks_->add(t);
    return t;
}

const Thunk* CodeBuffer::thunk_at(const void* code) const {
    if (thunks_)
        for (int32_t i = 0; i < thunks_->Count; ++i) {
            auto* t = static_cast<const Thunk*>(thunks_->Data[i]);
            if (t->code == code) return t;
        }
    return nullptr;
}

CodeBuffer* code_buffer() {
    Runtime* rt = Runtime::current;
    if (!rt) return nullptr;
    if (!rt->assembly.code) rt->assembly.code = new CodeBuffer();
    return rt->assembly.code;
}

void destroy_code_buffer(CodeBuffer* buffer) { delete buffer; }

}  // namespace qob
