#include "bridge/script_entry.h"

#include <cstring>

#include "interp/execute.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"

namespace qob {

namespace {

void take_arguments(CallFrame* f) {
    EvalStack* s = f->stack;
    for (int n = param_count(f->current_method) - 1; n >= 0; --n) {
        int32_t top = s->count - 1;
        const StackValue* v = top >= 0 ? &s->cells[top] : nullptr;
        unsigned char* slot = f->slot_addr(n);
        char letter = f->slot_types[n];
        if (v && v->tag == vt_int && (letter == 'i' || letter == 'n' || letter == 'p')) {
            std::memcpy(slot, &v->lo, 4);
        } else if (v && v->tag == vt_int && letter == 'm') {
            int16_t x = static_cast<int16_t>(v->lo);
            std::memcpy(slot, &x, 2);
        } else if (v && ((v->tag == vt_long && letter == 'l') || (v->tag == vt_double && letter == 'd'))) {
            std::memcpy(slot, &v->lo, 4);
            std::memcpy(slot + 4, &v->hi, 4);
        } else {
            pop_stack_to_variable(f, n);
            continue;
        }
        s->count = top;
    }
}

}  // namespace

void report_at_entry(Instruction* method, EvalStack* stack, int32_t stack_base, qob_exception* e) {
    try {
        CallFrame fr;
        std::memset(&fr, 0, sizeof fr);
        fr.try_depth = -1;
        fr.current_method = method;
        fr.stack = stack;
        fr.stack_base = static_cast<int16_t>(stack_base);
        if (method) report_uncaught(e, method, &fr);
        release_object(e, &fr);
    } catch (...) {
    }
}

bool run_script_entry(Instruction* m, void* self, EvalStack* s) {
    int32_t args = param_count(m);
    int32_t base = args > 0 && args <= s->count ? s->count - args : s->count;
    CallFrame fr;
    bool entered = false;
    try {
        enter_root_frame(&fr, m, s);
        entered = true;
        fr.this_object = self;
        take_arguments(&fr);
        execute(&fr, m->next);
    } catch (qob_exception* e) {
        report_at_entry(m, s, base, e);
    } catch (...) {
        try {
            report_at_entry(m, s, base, make_runtime_exception(u"Unknown native exception.", 25));
        } catch (...) {
        }
    }
    bool returned = entered && fr.returned;
    if (entered) leave_frame(&fr);
    if (!returned && s->count > base) s->count = base;
    return returned;
}

int32_t take_entry_result(Instruction* m, EvalStack* s, int32_t base) {
    int32_t v = 0;
    if (s->count > base) {
        const StackValue& top = s->cells[s->count - 1];
        uint32_t t = top.tag;
        if (t == vt_int || t == vt_bool || t == vt_pointer || t == vt_idispatch || t == vt_iunknown) {
            v = top.as_int();
        } else {
            try {
                conversion_error(static_cast<int>(t), vt_int);
            } catch (qob_exception* e) {
                report_at_entry(m, s, base, e);
            } catch (...) {
            }
        }
    }
    s->count = base;
    return v;
}

}  // namespace qob
