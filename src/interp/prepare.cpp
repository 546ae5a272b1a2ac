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
#include "interp/named_std.h"
#include "loader/opcodes.h"

namespace qob {

namespace {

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

// --- combined instructions ----------------------------------------------------

// Whether the sequence of `c` starts at `in` and lies in consecutive records,
// with the extra condition of its line.
bool matches(const Instruction* in, const CombinedInfo& c) {
    int n = 0;
    for (; n < kMaxCombinedLength && c.sequence[n]; ++n) {
        const Instruction* at = in + n;
        if (n > 0 && in[n - 1].next != at) return false;
        if (at->opcode == c.sequence[n]) continue;
        // A later string push may come from a slot as well as a literal.
        if (c.condition == c_string_args && n > 0 && c.sequence[n] == op_ldstr && at->opcode == op_ldvstr) continue;
        // inc_k is combined only when its operand says k as well, so that
        // the combined handler can take the slot from the operand.
        bool inc_form = n == 0 && c.condition == c_any_inc && (opcode_props(at->opcode) & p_slot_implied) &&
                        at->op.i == slot_operand(at->opcode, at->op.i);
        if (!inc_form) return false;
    }
    switch (c.condition) {
        case c_header: return false;
        case c_same_slot: return in[n - 1].op.i == in[0].op.i;
        case c_safe_divisor: return in[1].op.i != 0 && in[1].op.i != -1;
        // A literal name handed to a std function that takes a member name.
        case c_named_std: return in[0].ptr && named_std_form(reinterpret_cast<StdHandler>(in[1].ptr));
        case c_obj_named_std: return in[1].ptr && named_std_form(reinterpret_cast<StdHandler>(in[2].ptr));
        // The texts pushed must be all of the function's arguments (the
        // assembler put the reading form and its argument count in the
        // callstd's operand): a shorter sequence pushes its later ones only.
        case c_string_args:
            return in[n - 1].ptr && static_cast<uint32_t>(in[n - 1].op.u) != 0 &&
                   static_cast<uint64_t>(in[n - 1].op.l) >> 32 == static_cast<uint64_t>(n - 1);
        default: return true;
    }
}

int sequence_length(const CombinedInfo& c) {
    int n = 0;
    while (n < kMaxCombinedLength && c.sequence[n]) ++n;
    return n;
}

// The combined forms by the opcode their sequence starts with, longest first.
struct Candidates {
    std::vector<const CombinedInfo*> by_first[kFirstCombined];
    Candidates() {
        for (const CombinedInfo& c : kCombined)
            if (c.condition != c_header) {
                by_first[c.sequence[0]].push_back(&c);
                if (c.condition == c_any_inc)   // also the inc_k forms
                    for (const OpcodeInfo& op : kOpcodes)
                        if (op.props & p_slot_implied) by_first[op.number].push_back(&c);
            }
        for (auto& v : by_first)
            std::stable_sort(v.begin(), v.end(), [](const CombinedInfo* a, const CombinedInfo* b) {
                return sequence_length(*a) > sequence_length(*b);
            });
    }
};

bool g_combine = true;

void install_combined(const std::vector<Instruction*>& body) {
    if (!g_combine) return;
    static const Candidates candidates;
    for (Instruction* in : body) {
        if (in->opcode <= 0 || in->opcode >= kFirstCombined) continue;
        for (const CombinedInfo* c : candidates.by_first[in->opcode]) {
            if (matches(in, *c)) {
                in->opcode = c->number;
                if (c->condition == c_named_std)
                    in[1].op.w.hi = named_std_form(reinterpret_cast<StdHandler>(in[1].ptr)) << 8;
                if (c->condition == c_obj_named_std)
                    in[2].op.w.hi = named_std_form(reinterpret_cast<StdHandler>(in[2].ptr)) << 8;
                break;
            }
        }
    }
}

}  // namespace

void set_combined_instructions(bool on) { g_combine = on; }

int base_opcode(int opcode) {
    const CombinedInfo* c = combined_info(opcode);
    return c ? c->sequence[0] : opcode;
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
        SlotUse use = slot_use(ins->opcode);
        if (use != use_none) {
            int slot = slot_operand(ins->opcode, ins->op.i);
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
