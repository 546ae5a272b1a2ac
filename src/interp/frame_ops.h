// The frame operations that the dispatch loop and the runners share: building
// a frame (and refusing one that would nest too deep or name too many
// slots), taking the arguments, leaving it, and a script call. They are
// inline so that the call instructions of the loop build their frames without
// a call of their own (see "Calls, frames and the depth limit" in
// docs/architecture.md); only execute.cpp and frames.cpp include this file.
#pragma once
#include <cstring>
#include <string>

#include "core/check.h"
#include "interp/eval_stack.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/stack_ops.h"
#include "loader/records.h"

#define QOB_LIKELY(x) __builtin_expect(!!(x), 1)
#define QOB_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace qob {
namespace frame_ops {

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

inline const char* header_name(const Instruction* m) {
    const MethodDef* md = m ? method_of(m) : nullptr;
    return md && md->name ? md->name : "";
}

// The refusals of a frame (frames.cpp).
[[noreturn]] void too_many_slots(const Instruction* m);
[[noreturn]] void too_many_params(const Instruction* m);
[[noreturn]] void call_depth_exceeded();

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
    // Exceptions still taken or pending when a frame ends have no holder left.
    if (QOB_UNLIKELY(f->exception_list != nullptr || f->pending_exception != nullptr)) drop_frame_exceptions(f);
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

}  // namespace frame_ops
}  // namespace qob
