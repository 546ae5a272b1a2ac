// Combined instructions (see combined_ops.def). They exist only inside the
// interpreter: the opcode field of an instruction holds one when
// prepare_method has replaced a plain opcode by a combined form, and
// base_opcode() gives back the plain opcode (for reports and for every
// reader outside the dispatch loop).
#pragma once
#include <cstdint>

#include "loader/opcodes.h"

namespace qob {

constexpr int kFirstCombined = 132;

// The conditions column of combined_ops.def.
enum CombinedCondition : uint8_t { c_none, c_header, c_any_inc, c_same_slot, c_safe_divisor, c_named_std, c_string_args, c_obj_named_std };

enum CombinedOp : uint8_t {
#define COMBINED(num, ident, seq, cond, text) ident = num,
#include "interp/combined_ops.def"
#undef COMBINED
};

constexpr int kMaxCombinedLength = 5;

struct CombinedInfo {
    uint8_t number;
    uint8_t sequence[kMaxCombinedLength];   // the plain opcodes; 0 ends a shorter one
    uint8_t condition;
    const char* text;
};

#define SEQ(...) {__VA_ARGS__}
constexpr CombinedInfo kCombined[] = {
#define COMBINED(num, ident, seq, cond, text) {num, seq, cond, text},
#include "interp/combined_ops.def"
#undef COMBINED
};
#undef SEQ

constexpr int kCombinedCount = sizeof(kCombined) / sizeof(kCombined[0]);
constexpr int kCombinedEnd = kFirstCombined + kCombinedCount;
static_assert(kCombinedEnd <= 256, "combined opcodes fit in the opcode byte");

// Entry i is opcode 132 + i: the dispatch table is built from the file by
// position, so a line out of place would run another handler.
constexpr bool combined_in_number_order() {
    for (int i = 0; i < kCombinedCount; ++i)
        if (kCombined[i].number != kFirstCombined + i || kCombined[i].sequence[0] == 0) return false;
    return true;
}
static_assert(combined_in_number_order(), "combined_ops.def numbers its lines 132, 133, ... in order");

constexpr const CombinedInfo* combined_info(int opcode) {
    return opcode >= kFirstCombined && opcode < kCombinedEnd ? &kCombined[opcode - kFirstCombined] : nullptr;
}

// Whether the instructions of the combined sequence that starts at `in` are
// neighbours in memory, as its handler reads them (prepare_method installs a
// form only then); true for a plain instruction.
template <class Instr>
bool combined_parts_adjacent(const Instr* in) {
    const CombinedInfo* c = combined_info(in->opcode);
    if (!c || c->condition == c_header) return true;
    for (int k = 1; k < kMaxCombinedLength && c->sequence[k]; ++k)
        if (in[k - 1].next != &in[k]) return false;
    return true;
}

}  // namespace qob
