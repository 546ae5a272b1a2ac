// The two-operand operators: left (below the top), right (top) -> result in
// the left cell, count - 1. Each operator picks its arithmetic from the pair
// of tags; a pair it does not support raises conversion_error(right, left)
// with both cells still on the stack.
//
//   add          I L D mixed (widening to L, then D), P+I, I+P (address + int),
//                S+S (concatenation)
//   sub          I L D mixed, P-P -> I (bytes), S-S -> I (-1, 0, 1, by code units)
//   mul          I L D mixed
//   div          I L D mixed; exact integer quotients stay integral (I/I -> I,
//                L/L and L/I -> L, I/L -> I), otherwise the double quotient;
//                a zero divisor raises "Division by zero."
//   rem          I, L (truncating, sign of the left operand); zero raises
//   band bor bxor  I, L
//   shl shr      I by I (count & 31), I by L -> L, L by I/L (count & 255, >= 64 saturates)
//   beq bne      the equality table (I~I/B/P, I~L, I~D, B~B/I, P~P/I, L~L/I, L~D,
//                D~D/I/L, S~S, M~M); bne is the negation
//   bgt blt bge ble  I L D mixed; NaN compares false
//   and or       pop_bool both (right first), push the bool
//
// The smallest int (long) divided by -1 wraps to itself, and its remainder by
// -1 is 0, as every other overflowing integer operation wraps.
#pragma once
#include "interp/eval_stack.h"

namespace qob {

// Applies operator `opcode` (one of the opcodes above) to the two top cells.
void binary_op(EvalStack* stack, int opcode);

}  // namespace qob
