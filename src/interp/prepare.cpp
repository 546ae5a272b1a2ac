// Checking a method's code before it first runs, and installing the
// combined instructions. The dispatch loop trusts what is checked here: slot
// indices within the frame, string slots used only by the string forms (and
// the reverse), jump targets inside the method, and a last instruction that
// ends the method, so that execution never leaves the method's own code.
#include <algorithm>
#include <string>
#include <vector>

#include "interp/combined_ops.h"
#include "interp/diagnostics.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "loader/opcodes.h"

namespace qob {

namespace {

constexpr uint8_t kCombinedBase[] = {
#define COMBINED(ident, first, text) first,
#include "interp/combined_ops.def"
#undef COMBINED
};

[[noreturn]] void invalid_code(const Instruction* header, const Instruction* at, const char16_t* what) {
    std::u16string text = u"Invalid code in method ";
    const MethodDef* md = method_of(header);
    if (md) text += widen_narrow(md->name);
    text += u" (line ";
    text += format_int(at ? at->line - header->line : 0);
    text += u"): ";
    text += what;
    raise_script_error(text);
}

enum SlotUse { use_none, use_string, use_value, use_any };

// How an instruction uses its slot operand, and which slot.
SlotUse slot_use(const Instruction* ins, int& slot) {
    int op = ins->opcode;
    if (op >= op_ldvint && op <= op_stvmtd) {
        slot = ins->op.i;
        return (op == op_ldvstr || op == op_stvstr) ? use_string : use_value;
    }
    if (op >= op_inc_0 && op <= op_inc_9) {
        slot = op - op_inc_0;
        return use_value;
    }
    switch (op) {
        case op_inc:
        case op_dec: slot = ins->op.i & 0xFF; return use_value;
        case op_exc: slot = ins->op.i; return use_value;
        case op_ldref: slot = ins->op.i; return use_any;
        default: return use_none;
    }
}

bool is_jump(int op) {
    return op == op_cmp || op == op_jmp || op == op_cmpjmp || op == op_try || op == op_catch;
}

bool ends_method(int op) { return op == op_ret || op == op_return || op == op_abort || op == op_jmp; }

// --- combined instructions ----------------------------------------------------

// The plain opcodes of a sequence; 0 ends it. `any_inc` stands for inc and
// inc_0 ... inc_9, `any_text` for ldstr and ldvstr.
constexpr uint8_t any_inc = 255;
constexpr uint8_t any_text = 254;

struct Pattern {
    uint8_t combined;
    uint8_t ops[5];
};

std::vector<Pattern> make_patterns() {
    std::vector<Pattern> p;
    const uint8_t rel[] = {op_beq, op_bne, op_bgt, op_blt, op_bge, op_ble};
    uint8_t c = op_vk_beq_cmp;   // the comparison forms come in this order per relation
    for (uint8_t r : rel) {
        p.push_back({c++, {op_ldvint, op_ldint, r, op_cmp, 0}});
        p.push_back({c++, {op_ldvint, op_ldint, r, op_cmpjmp, 0}});
        p.push_back({c++, {op_ldvint, op_ldvint, r, op_cmp, 0}});
        p.push_back({c++, {op_ldvint, op_ldvint, r, op_cmpjmp, 0}});
    }
    const uint8_t arith[] = {op_add, op_sub, op_mul};
    c = op_vk_add_st;
    for (uint8_t a : arith) {
        p.push_back({c++, {op_ldvint, op_ldint, a, op_stvint, 0}});
        p.push_back({c++, {op_ldvint, op_ldvint, a, op_stvint, 0}});
        p.push_back({c++, {op_ldvint, op_ldint, a, 0, 0}});
        p.push_back({c++, {op_ldvint, op_ldvint, a, 0, 0}});
    }
    c = op_lk_beq_cmp;
    for (uint8_t r : rel) {
        p.push_back({c++, {op_ldvlng, op_ldint, r, op_cmp, 0}});
        p.push_back({c++, {op_ldvlng, op_ldint, r, op_cmpjmp, 0}});
        p.push_back({c++, {op_ldint, r, op_cmp, 0, 0}});
        p.push_back({c++, {op_ldint, r, op_cmpjmp, 0, 0}});
    }
    // The stores before the pushes: the longer form wins.
    p.push_back({op_lk_add_st, {op_ldvlng, op_ldint, op_add, op_stvlng, 0}});
    p.push_back({op_lk_sub_st, {op_ldvlng, op_ldint, op_sub, op_stvlng, 0}});
    p.push_back({op_lk_mul_st, {op_ldvlng, op_ldint, op_mul, op_stvlng, 0}});
    p.push_back({op_lk_div_st, {op_ldvlng, op_ldint, op_div, op_stvlng, 0}});
    p.push_back({op_lk_add, {op_ldvlng, op_ldint, op_add, 0, 0}});
    p.push_back({op_lk_sub, {op_ldvlng, op_ldint, op_sub, 0, 0}});
    p.push_back({op_lk_mul, {op_ldvlng, op_ldint, op_mul, 0, 0}});
    p.push_back({op_lk_div, {op_ldvlng, op_ldint, op_div, 0, 0}});
    p.push_back({op_lk_rem, {op_ldvlng, op_ldint, op_rem, 0, 0}});
    p.push_back({op_kl_add, {op_ldint, op_ldvlng, op_add, 0, 0}});
    p.push_back({op_kl_mul, {op_ldint, op_ldvlng, op_mul, 0, 0}});
    p.push_back({op_tk_add_stl, {op_ldint, op_add, op_stvlng, 0, 0}});
    p.push_back({op_tk_sub_stl, {op_ldint, op_sub, op_stvlng, 0, 0}});
    p.push_back({op_inc_jmp, {any_inc, op_jmp, 0, 0, 0}});
    p.push_back({op_this_ldpint, {op_ldthis, op_ldpint, 0, 0, 0}});
    p.push_back({op_this_ldpptr, {op_ldthis, op_ldpptr, 0, 0, 0}});
    p.push_back({op_vp_ldpint, {op_ldvptr, op_ldpint, 0, 0, 0}});
    p.push_back({op_vp_ldpptr, {op_ldvptr, op_ldpptr, 0, 0, 0}});
    p.push_back({op_str_append_lit, {op_ldvstr, op_ldstr, op_add, op_stvstr, 0}});
    p.push_back({op_str_append_slot, {op_ldvstr, op_ldvstr, op_add, op_stvstr, 0}});
    // A std function with a form that reads its first string argument where
    // it lies, a string slot or a literal (the assembler put that form in the
    // callstd's operand): the longest form first; any_text stands for ldstr
    // or ldvstr.
    p.push_back({op_src_push2_call, {op_ldvstr, any_text, any_text, op_callstd, 0}});
    p.push_back({op_src_push_call, {op_ldvstr, any_text, op_callstd, 0, 0}});
    p.push_back({op_src_call, {op_ldvstr, op_callstd, 0, 0, 0}});
    p.push_back({op_lit_push2_call, {op_ldstr, any_text, any_text, op_callstd, 0}});
    p.push_back({op_lit_push_call, {op_ldstr, any_text, op_callstd, 0, 0}});
    p.push_back({op_lit_call, {op_ldstr, op_callstd, 0, 0, 0}});
    return p;
}

bool is_inc(const Instruction* in) {
    if (in->opcode == op_inc) return true;
    // inc_k is combined only when its operand says k as well, so that the
    // combined handler can take the slot from the operand.
    return in->opcode >= op_inc_0 && in->opcode <= op_inc_9 && in->op.i == in->opcode - op_inc_0;
}

// Whether the sequence starting at `in` matches `p` and lies in consecutive
// records; extra conditions of particular forms.
bool matches(const Instruction* in, const Pattern& p) {
    const Instruction* at = in;
    int n = 0;
    for (; n < 5 && p.ops[n]; ++n, ++at) {
        if (n > 0 && in[n - 1].next != at) return false;
        bool ok = p.ops[n] == any_inc    ? is_inc(at)
                  : p.ops[n] == any_text ? (at->opcode == op_ldstr || at->opcode == op_ldvstr)
                                         : at->opcode == p.ops[n];
        if (!ok) return false;
    }
    if (p.combined == op_str_append_lit || p.combined == op_str_append_slot) return in[3].op.i == in[0].op.i;
    // The texts pushed must be all of the function's arguments: a shorter
    // sequence pushes its later ones only.
    if (p.combined == op_src_call || p.combined == op_src_push_call || p.combined == op_src_push2_call ||
        p.combined == op_lit_call || p.combined == op_lit_push_call || p.combined == op_lit_push2_call)
        return in[n - 1].ptr && static_cast<uint32_t>(in[n - 1].op.u) != 0 &&
               static_cast<uint64_t>(in[n - 1].op.l) >> 32 == static_cast<uint64_t>(n - 1);
    // Division by the constant: not by 0 (the error) nor -1 (the wrap).
    if (p.combined == op_lk_div || p.combined == op_lk_rem || p.combined == op_lk_div_st)
        return in[1].op.i != 0 && in[1].op.i != -1;
    return true;
}

bool g_combine = true;

void install_combined(const std::vector<Instruction*>& body) {
    if (!g_combine) return;
    static const std::vector<Pattern> patterns = make_patterns();
    for (Instruction* in : body) {
        for (const Pattern& p : patterns) {
            if (matches(in, p)) {
                in->opcode = p.combined;
                break;
            }
        }
    }
}

}  // namespace

void set_combined_instructions(bool on) { g_combine = on; }

int base_opcode(int opcode) {
    if (opcode >= kFirstCombined && opcode < combined_end) return kCombinedBase[opcode - kFirstCombined];
    return opcode;
}

void prepare_method(Instruction* header) {
    if (!header || header->opcode != op_method) return;
    const MethodDef* md = method_of(header);
    int nslots = md ? md->var_counts : 0;
    const char* types = md && md->var_types ? md->var_types : "";

    std::vector<Instruction*> body;
    for (Instruction* ins = header->next; ins && ins->opcode != op_method && ins->opcode != op_none;
         ins = ins->next) {
        if (ins->opcode == op_prepared_method) break;   // the next method, already prepared
        body.push_back(ins);
    }
    if (body.empty() || !ends_method(body.back()->opcode))
        invalid_code(header, body.empty() ? nullptr : body.back(), u"the method does not end with ret");

    std::vector<Instruction*> sorted(body);
    sorted.push_back(header);
    std::sort(sorted.begin(), sorted.end());
    for (Instruction* ins : body) {
        int slot = 0;
        SlotUse use = slot_use(ins, slot);
        if (use != use_none) {
            if (slot < 0 || slot >= nslots) invalid_code(header, ins, u"slot operand outside the frame");
            bool is_string = types[slot] == tc_string;
            if (use == use_string && !is_string) invalid_code(header, ins, u"string operation on a slot that is no string");
            if (use == use_value && is_string) invalid_code(header, ins, u"string slot used as a value of another type");
        }
        if (is_jump(ins->opcode)) {
            Instruction* t = ins->op.target;
            if (!t || !std::binary_search(sorted.begin(), sorted.end(), t))
                invalid_code(header, ins, u"jump target outside the method");
        }
    }

    install_combined(body);
    header->opcode = op_prepared_method;
}

}  // namespace qob
