// The dispatch loop.
//
// Rules for whoever edits this file:
//  1. A popped string (pop_string) is valid only until its cell is written
//     again. Copy it into its destination before anything else can push.
//  2. Never keep a pointer or reference to a stack cell across anything that
//     can push or run script code: calls, std functions, object creation and
//     release, the bridge hooks. Re-read S->count afterwards.
//  3. Every native error leaves through raise_script_error (directly or via
//     stack_ops/operators/objects). Handlers never return error codes and never
//     throw anything but qob_exception*; `execute` turns bad_alloc and other
//     std exceptions into script errors as a last resort.
//  4. `ip` is the instruction being executed until its handler transfers
//     control: an error raised inside a handler is reported against `ip`.
//     A combined handler that fails in one of its later parts first sets `ip`
//     to that part.
//  5. The hot locals are `ip`, `f` and `S`. Keep it that way (i686 has few
//     registers); everything else is read from the frame or the instruction.
//  6. Fast paths stay in the handler; rare paths (other operand types, errors,
//     strings, calls) go to out-of-line functions.
//  7. Every opcode 1..131 has one plain handler. A combined handler (opcodes
//     from kFirstCombined, installed by prepare_method) does exactly what its
//     plain sequence does; when its fast conditions do not hold it runs the
//     plain handler of its first instruction.
//  8. Slot operands are trusted here: prepare_method checked every slot index
//     and string-ness before the method first ran, and jump targets.
//  9. After call, callvirt, callmtd, callstd, newobj and create the frame's
//     pending exception is tested (CHECK_PENDING); nothing else tests it.
#include "interp/execute.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/name_hash.h"
#include "host/error_report.h"
#include "host/runtime.h"
#include "interp/bridge_hooks.h"
#include "interp/combined_ops.h"
#include "interp/diagnostics.h"
#include "interp/exceptions.h"
#include "interp/objects.h"
#include "interp/operators.h"
#include "interp/protected_run.h"
#include "interp/stack_ops.h"
#include "loader/linker.h"
#include "loader/opcodes.h"

#define QOB_LIKELY(x) __builtin_expect(!!(x), 1)
#define QOB_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace qob {

namespace {

template <class T>
inline T rd(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void wr(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

const char* header_name(const Instruction* m) {
    const MethodDef* md = m ? method_of(m) : nullptr;
    return md && md->name ? md->name : "";
}

[[noreturn]] __attribute__((noinline)) void null_access() { raise_script_error(u"Null pointer access."); }
[[noreturn]] __attribute__((noinline)) void string_field_missing() {
    raise_script_error(u"String field not allocated.");
}
[[noreturn]] __attribute__((noinline)) void method_not_found(const Instruction* ip) {
    raise_script_error(u"Method not found: ", ip->name);
}
[[noreturn]] __attribute__((noinline)) void std_not_found(const Instruction* ip) {
    raise_script_error(u"Std function not found: ", ip->name);
}
[[noreturn]] __attribute__((noinline)) void virtual_on_null(const Instruction* ip) {
    std::u16string text = u"Virtual call of ";
    text += widen_narrow(ip->name);
    text += u" on a null object.";
    raise_script_error(text);
}
[[noreturn]] __attribute__((noinline)) void too_many_try() {
    raise_script_error(u"Too many nested try blocks (at most 4).");
}
[[noreturn]] __attribute__((noinline)) void var_arg_out_of_range() {
    raise_script_error(u"Variable argument index out of range.");
}
[[noreturn]] __attribute__((noinline)) void too_many_slots(const Instruction* m) {
    std::u16string text = u"Method ";
    text += widen_narrow(header_name(m));
    text += u" declares more than 32 slots.";
    raise_script_error(text);
}
[[noreturn]] __attribute__((noinline)) void call_depth_exceeded() { raise_script_error(u"Call depth limit exceeded."); }
[[noreturn]] __attribute__((noinline)) void ran_off_code() {
    raise_script_error(u"Execution ran past the end of the code.");
}

inline void* check_ptr(void* p) {
    if (QOB_UNLIKELY(reinterpret_cast<uintptr_t>(p) < kNullPageLimit)) null_access();
    return p;
}

// The pointer on top of the stack, not popped (newstr, freestr).
void* peek_pointer(EvalStack* s) {
    if (s->count <= 0) stack_underflow();
    const StackValue& c = s->cells[s->count - 1];
    if (c.tag != vt_pointer && c.tag != vt_int && c.tag != vt_idispatch && c.tag != vt_iunknown)
        conversion_error(static_cast<int>(c.tag), vt_pointer);
    return check_ptr(c.as_ptr());
}

RtString* string_field(void* obj, int32_t offset) {
    auto* s = rd<RtString*>(static_cast<char*>(obj) + offset);
    if (QOB_UNLIKELY(!s)) string_field_missing();
    return s;
}

__attribute__((noinline)) void push_chars_of(EvalStack* s, const RtString* str) {
    if (str)
        push_string(s, *str);
    else
        push_string(s, u"", 0);
}

__attribute__((noinline)) void store_string(EvalStack* s, RtString* dst) {
    RtString& src = pop_string(s);
    dst->assign(src);
}

// `params N`: the N top cells move up one place; the freed cell gets a
// pointer to the frame's params record and becomes the top, so the N values
// lie just above it.
__attribute__((noinline)) void do_params(CallFrame* f, int32_t n) {
    EvalStack* s = f->stack;
    int32_t c = s->count;
    if (n < 0 || n > c) stack_underflow();
    if (c >= kStackCells) stack_overflow();
    StackValue spare = s->cells[c];   // its string buffer moves down with it
    std::memmove(&s->cells[c - n + 1], &s->cells[c - n], static_cast<size_t>(n) * sizeof(StackValue));
    s->cells[c - n] = spare;
    f->params.len = n;
    s->cells[c - n].set_ptr(&f->params);
    s->count = c - n + 1;
    f->var_arg_count = static_cast<int16_t>(n);
}

// The stack index of variable argument i of the running call.
int32_t var_arg_index(CallFrame* f) {
    int32_t i = pop_int(f->stack);
    int32_t idx = f->stack_base + param_count(f->current_method) + i;
    if (i < 0 || idx < 0 || idx >= kStackCells) var_arg_out_of_range();
    return idx;
}

__attribute__((noinline)) void do_ldparam(CallFrame* f) {
    int32_t idx = var_arg_index(f);
    EvalStack* s = f->stack;
    StackValue& dst = push_cell(s);
    copy_cell(dst, s->cells[idx]);
}

__attribute__((noinline)) void do_ldtype(CallFrame* f) {
    int32_t idx = var_arg_index(f);
    int32_t letter;
    switch (f->stack->cells[idx].tag) {
        case vt_bool: letter = 'b'; break;
        case vt_byte: letter = 'e'; break;
        case vt_char: letter = 'c'; break;
        case vt_short: letter = 'm'; break;
        case vt_pointer:
        case vt_idispatch:
        case vt_iunknown: letter = 'p'; break;
        case vt_int: letter = 'i'; break;
        case vt_float: letter = 'f'; break;
        case vt_double: letter = 'd'; break;
        case vt_string: letter = 's'; break;
        case vt_long: letter = 'l'; break;
        case vt_method: letter = 't'; break;
        default: letter = 0; break;
    }
    push_int(f->stack, letter);
}

__attribute__((noinline)) void do_exc(CallFrame* f, int32_t slot) {
    void* e = f->pending_exception;
    wr<void*>(f->slot_addr(slot), e);
    if (e) {
        if (!f->exception_list) f->exception_list = CPointerList::create();
        f->exception_list->add(e);
    }
    f->pending_exception = nullptr;
}

__attribute__((noinline)) void do_delexc(CallFrame* f) {
    CPointerList* list = f->exception_list;
    if (!list || list->Count == 0) return;
    void* e = list->Data[list->Count - 1];
    list->remove_at(list->Count - 1);
    release_object(e, f);
}

// The method `callvirt` runs on the object it pops, or null when the class
// chain has none of that name (the arguments then stay where they are).
__attribute__((noinline)) Instruction* virtual_target(CallFrame* f, Instruction* ip, void** obj) {
    void* o = pop_pointer(f->stack);
    if (reinterpret_cast<uintptr_t>(o) < kNullPageLimit) virtual_on_null(ip);
    *obj = o;
    ClassDef* cls = *static_cast<ClassDef**>(o);
    return cls ? find_method(cls, ip->op.u) : nullptr;
}

__attribute__((noinline)) void do_throw(CallFrame* f, Instruction* ip) {
    make_object(static_cast<ClassDef*>(ip->ptr), f);
    void* e = pop_pointer(f->stack);
    f->pending_exception = e;
    build_stack_trace(f, ip, e);
}

__attribute__((noinline)) void do_newstruct(EvalStack* s, int32_t size) {
    void* p = std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1);
    if (!p) throw std::bad_alloc();
    try {
        push_pointer(s, p);
    } catch (...) {
        std::free(p);
        throw;
    }
}

// Fills the frame record and the slots. `base` is the stack_base. With
// `any_string`, also tells whether a slot holds a string.
__attribute__((always_inline)) inline void build_frame(CallFrame* f, Instruction* m, EvalStack* s, CallFrame* caller,
                                                       int32_t base, bool* any_string = nullptr) {
    const MethodDef* md = m ? method_of(m) : nullptr;
    int nslots = md ? md->var_counts : 0;
    const char* types = md && md->var_types ? md->var_types : "";
    if (QOB_UNLIKELY(nslots > kMaxSlots)) too_many_slots(m);
    if (QOB_UNLIKELY(s->depth >= kMaxCallDepth)) call_depth_exceeded();
    f->returned = 0;
    f->var_arg_count = 0;
    f->slot_count = static_cast<uint16_t>(nslots);
    f->try_depth = -1;
    f->stack_base = static_cast<int16_t>(base);
    f->slot_types = types;
    f->this_object = nullptr;
    f->pending_exception = nullptr;
    f->exception_list = nullptr;
    f->current_method = m;
    f->stack = s;
    f->caller = caller;
    f->params.len = 0;
    // One pass: zero, or a fresh string for a string slot. (A plain zeroing
    // loop would become a memset call, slow for the few bytes of a frame.)
    for (int n = 0; n < nslots; ++n) {
        if (QOB_LIKELY(types[n] != tc_string)) {
            f->slots[n] = 0;
            continue;
        }
        if (any_string) *any_string = true;
        f->slots[n] = 0;
        try {
            wr<RtString*>(f->slot_addr(n), RtString::create());
        } catch (...) {
            for (int k = 0; k < n; ++k)
                if (types[k] == tc_string) RtString::destroy(f->string_slot(k));
            throw;
        }
    }
    s->depth += 1;
}

[[noreturn]] __attribute__((noinline)) void too_many_params(const Instruction* m) {
    std::u16string text = u"Method ";
    text += widen_narrow(header_name(m));
    text += u" declares more parameters than slots.";
    raise_script_error(text);
}

__attribute__((always_inline)) inline int checked_param_count(Instruction* m) {
    int pc = m ? param_count(m) : 0;
    const MethodDef* md = m ? method_of(m) : nullptr;
    int nslots = md ? md->var_counts : 0;
    if (QOB_UNLIKELY(pc < 0 || pc > nslots)) too_many_params(m);
    return pc;
}

__attribute__((always_inline)) inline void enter_frame_inline(CallFrame* f, Instruction* m, CallFrame* caller) {
    EvalStack* s = caller->stack;
    int pc = checked_param_count(m);
    if (QOB_UNLIKELY(s->count < pc)) stack_underflow();
    build_frame(f, m, s, caller, s->count - pc);
}

__attribute__((always_inline)) inline void pop_arguments_inline(CallFrame* f) {
    EvalStack* s = f->stack;
    for (int n = param_count(f->current_method) - 1; n >= 0; --n) {
        // The common case inline: an int argument for an int parameter.
        int32_t cnt = s->count;
        if (QOB_LIKELY(cnt > 0 && f->slot_types[n] == tc_int && s->cells[cnt - 1].tag == vt_int)) {
            wr<int32_t>(f->slot_addr(n), s->cells[cnt - 1].as_int());
            s->count = cnt - 1;
        } else {
            pop_stack_to_variable(f, n);
        }
    }
}

// `strings` false: no slot holds a string (the frame's builder knows).
__attribute__((always_inline)) inline void leave_frame_inline(CallFrame* f, bool strings = true) {
    const char* types = f->slot_types;
    if (strings)
        for (int n = 0; n < f->slot_count; ++n)
            if (types[n] == tc_string) RtString::destroy(f->string_slot(n));
    EvalStack* s = f->stack;
    if (s->count > f->stack_base) {
        if (f->returned) {
            StackValue& src = s->cells[s->count - 1];
            StackValue& dst = s->cells[f->stack_base - 1];
            if (&src != &dst) {
                // The result's characters change cells by swapping buffers: no
                // allocation, so leaving a frame cannot fail.
                if (src.tag == vt_string) {
                    RtString t = dst.str;
                    dst.str = src.str;
                    src.str = t;
                }
                dst.tag = src.tag;
                dst.lo = src.lo;
                dst.hi = src.hi;
            }
        }
        s->count = f->stack_base;
    }
    if (QOB_UNLIKELY(f->exception_list != nullptr)) {
        CPointerList::destroy(f->exception_list);
        f->exception_list = nullptr;
    }
    s->depth -= 1;
}

struct FrameExit {
    CallFrame* f;
    ~FrameExit() { leave_frame_inline(f); }
};

// Calls that do not go through the dispatch loop's own call instructions
// (run_method from constructors, destructors, std functions and the bridge;
// root frames of native entries) have native frames about twice the size of
// a call made by the loop, so they count two units of call depth.
struct ExtraDepth {
    EvalStack* s;
    explicit ExtraDepth(EvalStack* st) : s(st) { s->depth += 1; }
    ~ExtraDepth() { s->depth -= 1; }
    ExtraDepth(const ExtraDepth&) = delete;
    ExtraDepth& operator=(const ExtraDepth&) = delete;
};

// A script call from `caller`. With `var_args`, the caller's variable
// argument count is handed over (callmtd): the values that `params` left
// above the arguments come back to life above the callee's parameters.
template <bool var_args>
__attribute__((always_inline)) inline void invoke(Instruction* m, void* self, CallFrame* caller) {
    CallFrame fr;
    enter_frame_inline(&fr, m, caller);
    FrameExit exit{&fr};
    fr.this_object = self;
    pop_arguments_inline(&fr);
    if (var_args && caller->var_arg_count) {
        int32_t c = fr.stack_base + param_count(m) + caller->var_arg_count;
        caller->var_arg_count = 0;
        if (c > kStackCells) stack_overflow();
        fr.stack->count = c;
    }
    execute(&fr, m->next);
    if (QOB_UNLIKELY(fr.exception_list != nullptr)) release_leftovers(&fr);
}

// The end of an exception that no frame handles: the report, then the
// object is released (nothing can reach it any more).
void finish_uncaught(void* e, Instruction* failing, CallFrame* f) {
    report_uncaught(e, failing, f);
    try {
        release_object(e, f);
    } catch (...) {
        // A destructor that fails while the frame ends changes nothing.
    }
}

// Where a natively raised exception goes (the catch of `execute`). Returns
// the handler to continue at, or null when the method ends.
Instruction* deliver_raised(CallFrame* f, Instruction* failing, void* e) {
    if (f->try_depth >= 0) {
        f->pending_exception = e;
        return f->handlers[f->try_depth--];
    }
    for (CallFrame* c = f->caller; c; c = c->caller) {
        if (c->try_depth >= 0) {
            build_stack_trace(f, failing, e);
            f->caller->pending_exception = e;
            return nullptr;
        }
    }
    finish_uncaught(e, failing, f);
    return nullptr;
}

}  // namespace

// --- frames -----------------------------------------------------------------

void enter_frame(CallFrame* f, Instruction* m, CallFrame* caller) { enter_frame_inline(f, m, caller); }

void enter_root_frame(CallFrame* f, Instruction* m, EvalStack* s) {
    checked_param_count(m);
    build_frame(f, m, s, nullptr, s->count);
}

void pop_arguments(CallFrame* f) { pop_arguments_inline(f); }

void leave_frame(CallFrame* f) { leave_frame_inline(f); }

void release_leftovers(CallFrame* f) {
    CPointerList* list = f->exception_list;
    while (list && list->Count > 0) {
        void* e = list->Data[list->Count - 1];
        list->remove_at(list->Count - 1);
        release_object(e, f);
        list = f->exception_list;
    }
}

void run_method(Instruction* m, void* self, CallFrame* caller) {
    ExtraDepth extra(caller->stack);
    invoke<false>(m, self, caller);
}

void run_root_method(Instruction* m, void* self, EvalStack* s) {
    ExtraDepth extra(s);
    CallFrame fr;
    enter_root_frame(&fr, m, s);
    FrameExit exit{&fr};
    fr.this_object = self;
    pop_arguments_inline(&fr);
    execute(&fr, m->next);
}

bool guarded_run_root(Instruction* m, void* self, EvalStack* s) {
    if (!m || !s) return false;
    ExtraDepth extra(s);
    CallFrame fr;
    bool entered = false;
    qob_exception* e = nullptr;
    bool ok = run_protected(e, [&] {
        enter_root_frame(&fr, m, s);
        entered = true;
        fr.this_object = self;
        pop_arguments_inline(&fr);
        execute(&fr, m->next);
    });
    if (!ok) {
        if (entered)
            report_entry_error(m, s, fr.stack_base, e, &fr);
        else
            // Report against the method even though its frame never existed.
            report_entry_error(m, s, s->count, e);
    }
    if (entered) leave_frame_inline(&fr);
    return ok;
}

// --- native entries -----------------------------------------------------------

namespace {

// The arguments of a native entry, from the stack into the slots, last
// parameter first. What the native side pushed goes straight in when its
// cell fits the slot (an int into an i, n or p slot, the low half of an int
// into an m slot, a long into an l, a double into a d slot); anything else
// takes the slot's conversion.
__attribute__((always_inline)) inline void take_entry_arguments(CallFrame* f, int pc) {
    EvalStack* s = f->stack;
    const char* types = f->slot_types;
    int32_t top = s->count - 1;   // written back before a conversion and at the end
    for (int n = pc - 1; n >= 0; --n) {
        if (QOB_LIKELY(top >= 0)) {
            const StackValue& v = s->cells[top];
            unsigned char* slot = f->slot_addr(n);
            char letter = types[n];
            if (QOB_LIKELY(v.tag == vt_int)) {
                if (QOB_LIKELY(letter == tc_int || letter == 'n' || letter == tc_pointer)) {
                    wr<uint32_t>(slot, v.lo);
                    --top;
                    continue;
                }
                if (letter == 'm') {
                    wr<int16_t>(slot, static_cast<int16_t>(v.lo));
                    --top;
                    continue;
                }
            } else if ((v.tag == vt_long && letter == 'l') || (v.tag == vt_double && letter == 'd')) {
                wr<uint32_t>(slot, v.lo);
                wr<uint32_t>(slot + 4, v.hi);
                --top;
                continue;
            }
        }
        s->count = top + 1;
        pop_stack_to_variable(f, n);
        top = s->count - 1;
    }
    s->count = top + 1;
}

}  // namespace

void report_entry_error(Instruction* m, EvalStack* s, int32_t stack_base, qob_exception* e, CallFrame* frame) {
    if (!e) return;   // not even the exception could be made: nothing to show
    CallFrame fr;
    if (!frame) {
        std::memset(&fr, 0, sizeof fr);
        fr.try_depth = -1;
        fr.current_method = m;
        fr.stack = s;
        fr.stack_base = static_cast<int16_t>(stack_base);
        frame = &fr;
    }
    if (m) report_uncaught(e, m, frame);
    // Destructors of the exception's class run on the frame's stack (on the
    // main stack when there is none); a failure there changes nothing.
    CallFrame* on = frame->stack ? frame : nullptr;
    qob_exception* ignored = nullptr;
    run_protected(ignored, [&] { release_object(e, on); });
    if (ignored) run_protected(ignored, [&] { release_object(ignored, on); });
}

namespace {

// A failure around an entry's method: to the linked caller when it or one of
// its callers has an open try (as deliver_raised would pass it up), else the
// report at the boundary.
__attribute__((noinline)) void hand_over_entry_error(Instruction* m, EvalStack* s, int32_t base, qob_exception* e,
                                                     CallFrame* caller) {
    if (e && caller && !caller->pending_exception)
        for (CallFrame* c = caller; c; c = c->caller)
            if (c->try_depth >= 0) {
                caller->pending_exception = e;
                return;
            }
    report_entry_error(m, s, base, e);
}

}  // namespace

// Everything of one native entry in one native frame: the root frame, the
// hand-over and the method's run inline, so that a callback costs one call
// here and the nested `execute`. A script error that reaches this frame was
// raised around the method's own instructions (frame set-up, an argument,
// the method's preparation): its report names the method and shows the stack
// as it was before the arguments.
bool run_entry_method(Instruction* m, void* self, EvalStack* s) {
    int32_t args = param_count(m);
    int32_t base = args > 0 && args <= s->count ? s->count - args : s->count;
    CallFrame* caller = s->entry_caller;   // a std function asked for this entry's failures
    s->entry_caller = nullptr;
    CallFrame fr;
    bool entered = false;
    bool strings = false;
    qob_exception* e = nullptr;
    if (QOB_UNLIKELY(!run_protected(e, [&] {
            int pc = checked_param_count(m);
            build_frame(&fr, m, s, caller, s->count, &strings);
            entered = true;
            fr.this_object = self;
            take_entry_arguments(&fr, pc);
            execute(&fr, m->next);
        })))
        hand_over_entry_error(m, s, base, e, caller);
    bool returned = entered && fr.returned;
    if (entered) leave_frame_inline(&fr, strings);
    if (!returned && s->count > base) s->count = base;
    return returned;
}

bool RepeatedEntry::prepare(Instruction* m, EvalStack* s) {
    method_ = nullptr;
    const MethodDef* md = m ? method_of(m) : nullptr;
    int pc = m ? param_count(m) : -1;
    if (!md || !s || pc < 0 || pc > md->var_counts || md->var_counts > kMaxSlots) return false;
    for (int n = 0; n < md->var_counts; ++n) {
        char letter = md->var_types[n];
        if (letter == tc_string) return false;
        if (n < pc && letter != tc_int && letter != 'm' && letter != 'n' && letter != tc_pointer) return false;
    }
    std::memset(&frame_, 0, sizeof frame_);
    frame_.slot_count = md->var_counts;
    frame_.slot_types = md->var_types;
    frame_.current_method = m;
    frame_.stack = s;
    method_ = m;
    stack_ = s;
    params_ = pc;
    return true;
}

bool RepeatedEntry::run(const uint32_t* args, CallFrame* caller) {
    EvalStack* s = stack_;
    CallFrame* f = &frame_;
    int32_t base = s->count;
    bool entered = false;
    qob_exception* e = nullptr;
    if (QOB_UNLIKELY(!run_protected(e, [&] {
            if (QOB_UNLIKELY(s->depth >= kMaxCallDepth)) call_depth_exceeded();
            // What build_frame and the argument hand-over do, less what stays.
            f->returned = 0;
            f->var_arg_count = 0;
            f->try_depth = -1;
            f->stack_base = static_cast<int16_t>(base);
            f->this_object = nullptr;
            f->pending_exception = nullptr;
            f->exception_list = nullptr;
            f->caller = caller;
            f->params.len = 0;
            for (int n = 0; n < f->slot_count; ++n) f->slots[n] = 0;
            for (int n = 0; n < params_; ++n) {
                if (f->slot_types[n] == 'm')
                    wr<int16_t>(f->slot_addr(n), static_cast<int16_t>(args[n]));
                else
                    wr<uint32_t>(f->slot_addr(n), args[n]);
            }
            s->depth += 1;
            entered = true;
            execute(f, method_->next);
        })))
        hand_over_entry_error(method_, s, base, e, caller);
    bool returned = entered && f->returned;
    if (entered) leave_frame_inline(f, false);
    if (!returned && s->count > base) s->count = base;
    return returned;
}

// --- the loop ---------------------------------------------------------------

#if defined(__GNUC__) && !defined(QOB_SWITCH_DISPATCH)
#define QOB_COMPUTED_GOTO 1
#else
#define QOB_COMPUTED_GOTO 0
#endif

// The dispatch vocabulary: CASE(op) opens a handler, NEXT() continues with the
// following instruction, JUMP(t) with instruction t, DISPATCH() runs `ip`.
#if QOB_COMPUTED_GOTO
#define DISPATCH() goto* kLabels[static_cast<uint8_t>(ip->opcode)]
#define CASE(op) L_##op:
#define VM_SWITCH DISPATCH();
#define VM_SWITCH_END
#else
// Every plain handler also has a label (combined handlers fall back to it);
// in the switch form most are never jumped to by name.
#pragma GCC diagnostic ignored "-Wunused-label"
#define DISPATCH() goto dispatch_top
#define CASE(op) \
    case op:     \
    L_##op:
#define VM_SWITCH switch (static_cast<uint8_t>(ip->opcode)) {
#define VM_SWITCH_END }
#endif
// Instructions are allocated one after the other, so the next one is almost
// always the neighbouring record. Going there by address, with the real
// `next` only compared, keeps the load of `next` off the dispatch's critical
// path: the branch is predicted. (Written in asm because the compiler rightly
// sees that both ways give the same pointer and folds them into the load.)
#if defined(__i386__) && QOB_COMPUTED_GOTO
#define STEP()                                                                                 \
    do {                                                                                       \
        Instruction* next_ = ip + 1;                                                           \
        __asm__("cmpl %1, %0\n\tje 1f\n\tmovl %1, %0\n1:" : "+r"(next_) : "r"(ip->next) : "cc"); \
        ip = next_;                                                                            \
    } while (0)
#else
#define STEP() (ip = ip->next)
#endif
#define NEXT()      \
    do {            \
        STEP();     \
        DISPATCH(); \
    } while (0)
#define JUMP(t)     \
    do {            \
        ip = (t);   \
        DISPATCH(); \
    } while (0)
#define CHECK_PENDING()                                                    \
    do {                                                                   \
        if (QOB_UNLIKELY(f->pending_exception != nullptr)) goto deliver;   \
        NEXT();                                                            \
    } while (0)

#define SLOT(n) (f->slot_addr(n))
#define TOPCELL (S->cells[S->count - 1])

void execute(CallFrame* f, Instruction* first) {
    // The instruction pointer and the stack live in registers throughout: the
    // function is large enough that the register allocator would otherwise
    // give `ip` a home in memory and reload it in every handler.
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
    register Instruction* ip asm("esi") = first;
#else
    Instruction* ip = first;
#endif
#if QOB_COMPUTED_GOTO
#define OPCODE(num, ident, mnem, kind) &&L_##ident,
#define COMBINED(ident, first, text) &&L_##ident,
#define NOP8 &&L_nop, &&L_nop, &&L_nop, &&L_nop, &&L_nop, &&L_nop, &&L_nop, &&L_nop,
    // Opcode 0, the 131 opcodes in order, the combined forms, then enough
    // no-op entries that every byte value lands on a handler.
    static void* const kLabels[] = {
        &&L_op_none,
#include "loader/opcodes.def"
#include "interp/combined_ops.def"
        NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8
    };
#undef OPCODE
#undef COMBINED
#undef NOP8
    static_assert(sizeof(kLabels) / sizeof(kLabels[0]) >= 256, "every opcode byte has a handler");
#endif
    if (QOB_UNLIKELY(f->current_method && f->current_method->opcode == op_method)) prepare_method(f->current_method);
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
    register EvalStack* const S asm("edi") = f->stack;
#else
    EvalStack* const S = f->stack;
#endif
    qob_exception* raised;

resume:
    try {
#if !QOB_COMPUTED_GOTO
    dispatch_top:
#endif
        VM_SWITCH

        // ---- operators ----------------------------------------------------
        // The int and long cases inline; everything else (doubles, pointers,
        // strings, errors) in binary_op.
#define QOB_INT_OR_LONG(t) ((t) == vt_int || (t) == vt_long)
#define QOB_AS_LONG(c) ((c).tag == vt_long ? (c).as_long() : static_cast<int64_t>((c).as_int()))
#define QOB_ARITH(opc, OPER)                                                                   \
    CASE(opc) {                                                                                \
        int32_t n = S->count;                                                                  \
        if (QOB_LIKELY(n >= 2)) {                                                              \
            StackValue& l = S->cells[n - 2];                                                   \
            const StackValue& r = S->cells[n - 1];                                             \
            if (QOB_LIKELY(l.tag == vt_int && r.tag == vt_int)) {                              \
                l.lo = l.lo OPER r.lo;                                                         \
                S->count = n - 1;                                                              \
                NEXT();                                                                        \
            }                                                                                  \
            if (QOB_INT_OR_LONG(l.tag) && QOB_INT_OR_LONG(r.tag)) {                            \
                uint64_t a_ = static_cast<uint64_t>(QOB_AS_LONG(l));                           \
                uint64_t b_ = static_cast<uint64_t>(QOB_AS_LONG(r));                           \
                l.set_long(static_cast<int64_t>(a_ OPER b_));                                  \
                S->count = n - 1;                                                              \
                NEXT();                                                                        \
            }                                                                                  \
        }                                                                                      \
        binary_op(S, opc);                                                                     \
        NEXT();                                                                                \
    }
        QOB_ARITH(op_add, +)
        QOB_ARITH(op_sub, -)
        QOB_ARITH(op_mul, *)
#undef QOB_ARITH
#define QOB_COMPARE(opc, rel)                                                   \
    CASE(opc) {                                                                 \
        int32_t n = S->count;                                                   \
        if (QOB_LIKELY(n >= 2)) {                                               \
            StackValue& l = S->cells[n - 2];                                    \
            const StackValue& r = S->cells[n - 1];                              \
            if (QOB_LIKELY(l.tag == vt_int && r.tag == vt_int)) {               \
                l.set_bool(l.as_int() rel r.as_int());                          \
                S->count = n - 1;                                               \
                NEXT();                                                         \
            }                                                                   \
            if (QOB_INT_OR_LONG(l.tag) && QOB_INT_OR_LONG(r.tag)) {             \
                l.set_bool(QOB_AS_LONG(l) rel QOB_AS_LONG(r));                  \
                S->count = n - 1;                                               \
                NEXT();                                                         \
            }                                                                   \
        }                                                                       \
        binary_op(S, opc);                                                      \
        NEXT();                                                                 \
    }
        QOB_COMPARE(op_beq, ==)
        QOB_COMPARE(op_bne, !=)
        QOB_COMPARE(op_bgt, >)
        QOB_COMPARE(op_blt, <)
        QOB_COMPARE(op_bge, >=)
        QOB_COMPARE(op_ble, <=)
#undef QOB_COMPARE
        // div and rem: exact int or long quotients and remainders inline, for
        // divisors other than 0 and -1 (binary_op raises and wraps for those).
        CASE(op_div) {
            int32_t n = S->count;
            if (QOB_LIKELY(n >= 2)) {
                StackValue& l = S->cells[n - 2];
                const StackValue& r = S->cells[n - 1];
                if (l.tag == vt_int && r.tag == vt_int) {
                    int32_t x = l.as_int(), y = r.as_int();
                    if (y != 0 && y != -1 && x % y == 0) {
                        l.lo = static_cast<uint32_t>(x / y);
                        S->count = n - 1;
                        NEXT();
                    }
                } else if (l.tag == vt_long && QOB_INT_OR_LONG(r.tag)) {
                    int64_t x = l.as_long(), y = QOB_AS_LONG(r);
                    if (y != 0 && y != -1 && x % y == 0) {
                        l.set_long(x / y);
                        S->count = n - 1;
                        NEXT();
                    }
                }
            }
            binary_op(S, op_div);
            NEXT();
        }
        CASE(op_rem) {
            int32_t n = S->count;
            if (QOB_LIKELY(n >= 2)) {
                StackValue& l = S->cells[n - 2];
                const StackValue& r = S->cells[n - 1];
                if (l.tag == vt_int && r.tag == vt_int) {
                    int32_t y = r.as_int();
                    if (y != 0 && y != -1) {
                        l.lo = static_cast<uint32_t>(l.as_int() % y);
                        S->count = n - 1;
                        NEXT();
                    }
                } else if (QOB_INT_OR_LONG(l.tag) && QOB_INT_OR_LONG(r.tag)) {
                    int64_t y = QOB_AS_LONG(r);
                    if (y != 0 && y != -1) {
                        l.set_long(QOB_AS_LONG(l) % y);
                        S->count = n - 1;
                        NEXT();
                    }
                }
            }
            binary_op(S, op_rem);
            NEXT();
        }
        CASE(op_shl)
        CASE(op_shr)
        CASE(op_bor)
        CASE(op_bxor)
        CASE(op_band)
        CASE(op_and)
        CASE(op_or) {
            binary_op(S, static_cast<uint8_t>(ip->opcode));
            NEXT();
        }

        // ---- slot arithmetic -----------------------------------------------
        CASE(op_inc) {
            unsigned char* p = SLOT(ip->op.i & 0xFF);
            wr<uint32_t>(p, rd<uint32_t>(p) + 1);
            NEXT();
        }
        CASE(op_dec) {
            unsigned char* p = SLOT(ip->op.i & 0xFF);
            wr<uint32_t>(p, rd<uint32_t>(p) - 1);
            NEXT();
        }
#define QOB_INC_K(k)                                   \
    CASE(op_inc_##k) {                                 \
        unsigned char* p = SLOT(k);                    \
        wr<uint32_t>(p, rd<uint32_t>(p) + 1);          \
        NEXT();                                        \
    }
        QOB_INC_K(0)
        QOB_INC_K(1)
        QOB_INC_K(2)
        QOB_INC_K(3)
        QOB_INC_K(4)
        QOB_INC_K(5)
        QOB_INC_K(6)
        QOB_INC_K(7)
        QOB_INC_K(8)
        QOB_INC_K(9)
#undef QOB_INC_K

        // ---- branches --------------------------------------------------------
        CASE(op_cmp) {
            if (!pop_bool(S)) JUMP(ip->op.target);
            NEXT();
        }
        CASE(op_cmpjmp) {
            if (pop_bool(S)) JUMP(ip->op.target);
            NEXT();
        }
        CASE(op_jmp) { JUMP(ip->op.target); }

        // ---- slot loads and stores ---------------------------------------------
        CASE(op_ldvint)
        CASE(op_ldvntv) {
            push_int(S, rd<int32_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvlng) {
            push_long(S, rd<int64_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvptr) {
            push_pointer(S, rd<void*>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvchr) {
            push_int(S, rd<uint16_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvbyt) {
            push_int(S, rd<int8_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvshrt) {
            push_int(S, rd<int16_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvdbl) {
            push_double(S, rd<double>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvflt) {
            push_double(S, static_cast<double>(rd<float>(SLOT(ip->op.i))));
            NEXT();
        }
        CASE(op_ldvbln) {
            StackValue& c = push_cell(S);
            c.tag = vt_bool;
            c.lo = *SLOT(ip->op.i);
            NEXT();
        }
        CASE(op_ldvstr) {
            push_chars_of(S, f->string_slot(ip->op.i));
            NEXT();
        }
        CASE(op_ldvmtd) {
            PMethod m = rd<PMethod>(SLOT(ip->op.i));
            push_method(S, m.Method, m.Target);
            NEXT();
        }
        CASE(op_stvint)
        CASE(op_stvntv) {
            wr<int32_t>(SLOT(ip->op.i), pop_int(S));
            NEXT();
        }
        CASE(op_stvlng) {
            wr<int64_t>(SLOT(ip->op.i), pop_long(S));
            NEXT();
        }
        CASE(op_stvptr) {
            wr<void*>(SLOT(ip->op.i), pop_pointer(S));
            NEXT();
        }
        CASE(op_stvchr)
        CASE(op_stvshrt) {
            wr<uint16_t>(SLOT(ip->op.i), static_cast<uint16_t>(pop_int(S)));
            NEXT();
        }
        CASE(op_stvbyt) {
            *SLOT(ip->op.i) = static_cast<uint8_t>(pop_int(S));
            NEXT();
        }
        CASE(op_stvdbl) {
            wr<double>(SLOT(ip->op.i), pop_double(S));
            NEXT();
        }
        CASE(op_stvflt) {
            wr<float>(SLOT(ip->op.i), pop_float(S));
            NEXT();
        }
        CASE(op_stvbln) {
            *SLOT(ip->op.i) = pop_bool(S) ? 1 : 0;
            NEXT();
        }
        CASE(op_stvstr) {
            store_string(S, f->string_slot(ip->op.i));
            NEXT();
        }
        CASE(op_stvmtd) {
            wr<PMethod>(SLOT(ip->op.i), pop_method(S));
            NEXT();
        }
        CASE(op_ldref) {
            push_pointer(S, SLOT(ip->op.i));
            NEXT();
        }

        // ---- field loads and stores --------------------------------------------
#define FIELD_ADDR() (static_cast<char*>(check_ptr(pop_pointer(S))) + ip->op.i)
        CASE(op_ldpint)
        CASE(op_ldpntv) {
            push_int(S, rd<int32_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldplng) {
            push_long(S, rd<int64_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpptr) {
            push_pointer(S, rd<void*>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpchr) {
            push_int(S, rd<uint16_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpbyt) {
            push_int(S, rd<int8_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpshrt) {
            push_int(S, rd<int16_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpdbl) {
            push_double(S, rd<double>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpflt) {
            push_double(S, static_cast<double>(rd<float>(FIELD_ADDR())));
            NEXT();
        }
        CASE(op_ldpbln) {
            uint8_t b = *reinterpret_cast<uint8_t*>(FIELD_ADDR());
            StackValue& c = push_cell(S);
            c.tag = vt_bool;
            c.lo = b;
            NEXT();
        }
        CASE(op_ldpstr) {
            char* a = FIELD_ADDR();
            push_chars_of(S, string_field(a, 0));
            NEXT();
        }
        CASE(op_ldpmtd) {
            PMethod m = rd<PMethod>(FIELD_ADDR());
            push_method(S, m.Method, m.Target);
            NEXT();
        }
        CASE(op_stpint)
        CASE(op_stpntv) {
            char* a = FIELD_ADDR();
            wr<int32_t>(a, pop_int(S));
            NEXT();
        }
        CASE(op_stplng) {
            char* a = FIELD_ADDR();
            wr<int64_t>(a, pop_long(S));
            NEXT();
        }
        CASE(op_stpptr) {
            char* a = FIELD_ADDR();
            wr<void*>(a, pop_pointer(S));
            NEXT();
        }
        CASE(op_stpchr)
        CASE(op_stpshrt) {
            char* a = FIELD_ADDR();
            wr<uint16_t>(a, static_cast<uint16_t>(pop_int(S)));
            NEXT();
        }
        CASE(op_stpbyt) {
            char* a = FIELD_ADDR();
            *a = static_cast<char>(static_cast<uint8_t>(pop_int(S)));
            NEXT();
        }
        CASE(op_stpdbl) {
            char* a = FIELD_ADDR();
            wr<double>(a, pop_double(S));
            NEXT();
        }
        CASE(op_stpflt) {
            char* a = FIELD_ADDR();
            wr<float>(a, pop_float(S));
            NEXT();
        }
        CASE(op_stpbln) {
            char* a = FIELD_ADDR();
            *a = pop_bool(S) ? 1 : 0;
            NEXT();
        }
        CASE(op_stpstr) {
            char* a = FIELD_ADDR();
            RtString* dst = rd<RtString*>(a);
            RtString& src = pop_string(S);
            if (QOB_UNLIKELY(!dst)) string_field_missing();
            dst->assign(src);
            NEXT();
        }
        CASE(op_stpmtd) {
            char* a = FIELD_ADDR();
            wr<PMethod>(a, pop_method(S));
            NEXT();
        }
        CASE(op_ldpref) {
            char* a = FIELD_ADDR();
            push_pointer(S, a);
            NEXT();
        }
#undef FIELD_ADDR
        CASE(op_newstr) {
            char* a = static_cast<char*>(peek_pointer(S)) + ip->op.i;
            wr<RtString*>(a, RtString::create());
            NEXT();
        }
        CASE(op_freestr) {
            char* a = static_cast<char*>(peek_pointer(S)) + ip->op.i;
            RtString::destroy(rd<RtString*>(a));
            wr<RtString*>(a, nullptr);
            NEXT();
        }

        // ---- constants ---------------------------------------------------------
        CASE(op_ldint) {
            push_int(S, ip->op.i);
            NEXT();
        }
        CASE(op_ldlong) {
            push_long(S, ip->op.l);
            NEXT();
        }
        CASE(op_lddbl) {
            push_double(S, ip->op.d);
            NEXT();
        }
        CASE(op_ldstr) {
            push_chars_of(S, static_cast<const RtString*>(ip->ptr));
            NEXT();
        }
        CASE(op_ldcls) {
            push_pointer(S, ip->ptr);
            NEXT();
        }
        CASE(op_sizeof) {
            push_int(S, ip->op.i);
            NEXT();
        }
        CASE(op_ldcnst) {
            if (ip->op.u == name_hash("crlf")) push_string(S, u"\r\n", 2);
            NEXT();
        }
        CASE(op_ldthis) {
            push_pointer(S, f->this_object);
            NEXT();
        }
        CASE(op_ldglb) {
            push_pointer(S, Runtime::current ? Runtime::current->global : nullptr);
            NEXT();
        }

        // ---- variable arguments --------------------------------------------------
        CASE(op_params) {
            do_params(f, ip->op.i);
            NEXT();
        }
        CASE(op_stparams) {
            f->var_arg_count = static_cast<int16_t>(ip->op.i);
            NEXT();
        }
        CASE(op_ldparam) {
            do_ldparam(f);
            NEXT();
        }
        CASE(op_ldtype) {
            do_ldtype(f);
            NEXT();
        }

        // ---- calls -----------------------------------------------------------------
        CASE(op_call) {
            Instruction* m = ip->op.target;
            if (QOB_UNLIKELY(!m)) method_not_found(ip);
            void* obj = pop_pointer(S);
            invoke<false>(m, obj, f);
            CHECK_PENDING();
        }
        CASE(op_callmtd) {
            Instruction* m = ip->op.target;
            if (QOB_UNLIKELY(!m)) method_not_found(ip);
            invoke<true>(m, nullptr, f);
            CHECK_PENDING();
        }
        CASE(op_callvirt) {
            void* obj;
            Instruction* m = virtual_target(f, ip, &obj);
            if (m) invoke<false>(m, obj, f);
            CHECK_PENDING();
        }
        CASE(op_callstd) {
            auto h = reinterpret_cast<StdHandler>(ip->ptr);
            if (QOB_UNLIKELY(!h)) std_not_found(ip);
            h(f);
            CHECK_PENDING();
        }
        CASE(op_libproc) {
            bridge_libproc(f, ip);
            NEXT();
        }
        CASE(op_callcvirt) {
            bridge_callcvirt(f, ip);
            NEXT();
        }
        CASE(op_comget)
        CASE(op_comset) {
            bridge_com(f, ip);
            NEXT();
        }
        CASE(op_callreal)
        CASE(op_ldnpp)
        CASE(op_stnpp)
        CASE(op_ldfld)
        CASE(op_stfld) {
            void* obj = pop_pointer(S);
            bridge_native_member(f, ip, obj);
            NEXT();
        }
        CASE(op_ldmtd) {
            void* target = pop_pointer(S);
            push_method(S, ip->op.target, target);
            NEXT();
        }

        // ---- objects -----------------------------------------------------------------
        CASE(op_newobj) {
            make_object(static_cast<ClassDef*>(ip->ptr), f);
            CHECK_PENDING();
        }
        CASE(op_create) {
            construct_base(static_cast<ClassDef*>(ip->ptr), f);
            CHECK_PENDING();
        }
        CASE(op_newstruct) {
            do_newstruct(S, ip->op.i);
            NEXT();
        }

        // ---- method end ------------------------------------------------------------
        CASE(op_ret)
        CASE(op_abort) { return; }
        CASE(op_return) {
            f->stack_base += 1;
            f->returned = 1;
            return;
        }
        CASE(op_empty) {
            pop_cell(S);
            NEXT();
        }

        // ---- exceptions --------------------------------------------------------------
        CASE(op_try) {
            if (QOB_UNLIKELY(f->try_depth >= kMaxTry - 1)) too_many_try();
            f->try_depth += 1;
            f->handlers[f->try_depth] = ip->op.target;
            NEXT();
        }
        CASE(op_catch) {
            if (f->try_depth >= 0) f->try_depth -= 1;
            JUMP(ip->op.target);
        }
        CASE(op_exc) {
            do_exc(f, ip->op.i);
            NEXT();
        }
        CASE(op_delexc) {
            do_delexc(f);
            NEXT();
        }
        CASE(op_throw) {
            do_throw(f, ip);
            goto deliver;
        }

        // ---- no effect -----------------------------------------------------------------
        CASE(op_none)
        CASE(op_method)
        CASE(op_bnot)
        CASE(op_ldntv)
        CASE(op_ldprp)
        CASE(op_stprp)
        CASE(op_stevent)
        CASE(op_newarr)
        CASE(op_prepared_method)
#if !QOB_COMPUTED_GOTO
        default:
#endif
        L_nop : {
            if (QOB_UNLIKELY(!ip->next)) ran_off_code();
            NEXT();
        }

        // ---- combined instructions -------------------------------------------------------
#include "interp/combined_handlers.inc"

        VM_SWITCH_END

        // The pending exception of this frame goes to the innermost open try,
        // else to the caller, else (a root frame) to the uncaught report.
    deliver:
        if (f->try_depth >= 0) JUMP(f->handlers[f->try_depth--]);
        if (f->caller) {
            f->caller->pending_exception = f->pending_exception;
            return;
        }
        finish_uncaught(f->pending_exception, ip, f);
        f->pending_exception = nullptr;
        return;
    } catch (qob_exception* e) {
        raised = e;
    } catch (...) {
        raised = script_error_of_current();
    }
    ip = deliver_raised(f, ip, raised);
    if (ip) goto resume;
}

}  // namespace qob
