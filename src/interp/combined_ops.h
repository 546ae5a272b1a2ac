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

enum CombinedOp : uint8_t {
    combined_before_first = kFirstCombined - 1,
#define COMBINED(ident, first, text) ident,
#include "interp/combined_ops.def"
#undef COMBINED
    combined_end
};
static_assert(combined_end <= 256, "combined opcodes fit in the opcode byte");

}  // namespace qob
