// Frames and the native entries: the runners that build a frame outside the
// dispatch loop's own call instructions (run_method, the root runs, the
// native entries of the bridge) and the report of what fails around a
// method rather than in it.
#include <cstring>
#include <string>

#include "core/rt_string.h"
#include "interp/diagnostics.h"
#include "interp/execute.h"
#include "interp/frame_ops.h"
#include "interp/objects.h"
#include "interp/protected_run.h"

namespace qob {

namespace frame_ops {

__attribute__((noinline)) void too_many_slots(const Instruction* m) {
    std::u16string text = u"Method ";
    text += widen_narrow(header_name(m));
    text += u" declares more than 32 slots.";
    raise_script_error(text);
}
__attribute__((noinline)) void call_depth_exceeded() { raise_script_error(u"Call depth limit exceeded."); }
__attribute__((noinline)) void too_many_params(const Instruction* m) {
    std::u16string text = u"Method ";
    text += widen_narrow(header_name(m));
    text += u" declares more parameters than slots.";
    raise_script_error(text);
}

}  // namespace frame_ops

using namespace frame_ops;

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

void drop_frame_exceptions(CallFrame* f) noexcept {
    qob_exception* ignored = nullptr;
    run_protected(ignored, [&] { release_leftovers(f); });
    if (void* e = f->pending_exception) {
        f->pending_exception = nullptr;
        run_protected(ignored, [&] { release_object(e, f); });
    }
    if (f->exception_list) {
        CPointerList::destroy(f->exception_list);
        f->exception_list = nullptr;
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

}  // namespace qob
