/*
 * Applies a two-operand operator to the two top cells of an evaluation stack and leaves the result
 * in the left one. The dispatcher hands references to both cells to a helper, which picks the
 * arithmetic from the pair of tags, and lowers the count only after the helper returns. A helper
 * that raises therefore leaves both operands on the stack. The logical operators take another
 * path: they pop and convert both operands before pushing a bool.
 */
#include "interp/operators.h"

#include <cstdint>
#include <cstring>

#include "interp/exceptions.h"
#include "interp/stack_ops.h"
#include "loader/opcodes.h"

namespace qob {

namespace {

// Numeric classes of the three arithmetic tags; everything else is 0.
enum Num { n_none = 0, n_int = 1, n_long = 2, n_double = 3 };

// The result doubles as a support test and a rank: 0 stops the arithmetic, and the larger of two
// ranks names the type both operands widen to.
inline Num num_of(uint32_t tag) {
    switch (tag) {
        case vt_int: return n_int;
        case vt_long: return n_long;
        case vt_double: return n_double;
        default: return n_none;
    }
}

// Any tag but long is read as an int and sign-extended, so callers must rule out doubles and
// non-numbers first.
inline int64_t to_long(const StackValue& c) { return c.tag == vt_long ? c.as_long() : static_cast<int64_t>(c.as_int()); }
inline double to_double(const StackValue& c) {
    switch (c.tag) {
        case vt_double: return c.as_double();
        case vt_long: return static_cast<double>(c.as_long());
        default: return static_cast<double>(c.as_int());
    }
}

// Overflowing arithmetic is done on unsigned values, where it wraps, and only the result is turned
// back into a signed one.
inline int32_t wrap32(uint32_t v) { return static_cast<int32_t>(v); }
inline int64_t wrap64(uint64_t v) { return static_cast<int64_t>(v); }

// The right operand is named as the type converted from and the left as the type converted to,
// hence the swapped arguments.
[[noreturn]] void unsupported(const StackValue& l, const StackValue& r) {
    conversion_error(static_cast<int>(r.tag), static_cast<int>(l.tag));
}

[[noreturn]] void division_by_zero() { raise_script_error(u"Division by zero."); }

// Needs a numeric cell, since every tag but int and long is read as a double. Negative zero counts
// as zero, NaN does not.
bool is_zero(const StackValue& c) {
    switch (c.tag) {
        case vt_int: return c.lo == 0;
        case vt_long: return (c.lo | c.hi) == 0;
        default: return c.as_double() == 0.0;
    }
}

// Integer quotient and remainder that wrap instead of trapping on MIN / -1.
inline int64_t quot64(int64_t a, int64_t b) { return b == -1 ? wrap64(0 - static_cast<uint64_t>(a)) : a / b; }
inline int64_t rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
// For -2147483648 / -1 the negation 0 - 0x80000000 gives 0x80000000 again, so the quotient is
// -2147483648.
inline int32_t quot32(int32_t a, int32_t b) { return b == -1 ? wrap32(0u - static_cast<uint32_t>(a)) : a / b; }
inline int32_t rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// The three arithmetic operators that widen I -> L -> D.
template <class IntOp, class DblOp>
bool widening(StackValue& l, const StackValue& r, IntOp iop, DblOp dop) {
    Num a = num_of(l.tag), b = num_of(r.tag);
    if (!a || !b) return false;
    Num k = a > b ? a : b;
    // The low 32 bits of a sum, difference or product depend only on the low 32 bits of the
    // operands, so zero-extended words serve for negative ints too: -1 * 2 gives 0x1FFFFFFFE, cut
    // to 0xFFFFFFFE, which is -2.
    if (k == n_int) {
        l.set_int(wrap32(iop(static_cast<uint64_t>(static_cast<uint32_t>(l.lo)), static_cast<uint64_t>(r.lo))));
    } else if (k == n_long) {
        l.set_long(wrap64(iop(static_cast<uint64_t>(to_long(l)), static_cast<uint64_t>(to_long(r)))));
    } else {
        l.set_double(dop(to_double(l), to_double(r)));
    }
    return true;
}

void op_add_impl(StackValue& l, StackValue& r) {
    if (widening(l, r, [](uint64_t a, uint64_t b) { return a + b; }, [](double a, double b) { return a + b; })) return;
    // The int is added as a plain byte offset, not scaled by any element size.
    if (l.tag == vt_pointer && r.tag == vt_int) {
        l.lo += r.lo;
        return;
    }
    if (l.tag == vt_int && r.tag == vt_pointer) {
        l.lo += r.lo;
        l.tag = vt_pointer;
        return;
    }
    if (l.tag == vt_string && r.tag == vt_string) {
        l.str.append(r.str);
        return;
    }
    unsupported(l, r);
}

void op_sub_impl(StackValue& l, StackValue& r) {
    if (widening(l, r, [](uint64_t a, uint64_t b) { return a - b; }, [](double a, double b) { return a - b; })) return;
    if (l.tag == vt_pointer && r.tag == vt_pointer) {
        // The distance is signed: 0x1000 - 0x1010 gives -16.
        l.set_int(wrap32(l.lo - r.lo));
        return;
    }
    if (l.tag == vt_string && r.tag == vt_string) {
        l.set_int(l.str.compare(r.str));
        return;
    }
    unsupported(l, r);
}

void op_mul_impl(StackValue& l, StackValue& r) {
    if (widening(l, r, [](uint64_t a, uint64_t b) { return a * b; }, [](double a, double b) { return a * b; })) return;
    unsupported(l, r);
}

void op_div_impl(StackValue& l, StackValue& r) {
    Num a = num_of(l.tag), b = num_of(r.tag);
    // The tags are checked before the zero test, which would read a string or pointer cell as a
    // double.
    if (!a || !b) unsupported(l, r);
    // This covers double divisors as well, so 1.0 / 0.0 raises instead of giving infinity.
    if (is_zero(r)) division_by_zero();
    if (a == n_double || b == n_double) {
        l.set_double(to_double(l) / to_double(r));
        return;
    }
    if (a == n_int && b == n_int) {
        int32_t x = l.as_int(), y = r.as_int();
        // The values, not just the tags, decide the result type: 6 / 3 is the int 2, while 7 / 2
        // is the double 3.5.
        if (rem32(x, y) == 0)
            l.set_int(quot32(x, y));
        else
            l.set_double(static_cast<double>(x) / static_cast<double>(y));
        return;
    }
    int64_t x = to_long(l), y = to_long(r);
    if (rem64(x, y) != 0) {
        l.set_double(static_cast<double>(x) / static_cast<double>(y));
        return;
    }
    // With an int dividend the quotient fits an int, except for -2147483648 divided by the long
    // -1: 2147483648 is cut back to -2147483648.
    int64_t q = quot64(x, y);
    // An int divided exactly by a long stays an int.
    if (a == n_int)
        l.set_int(wrap32(static_cast<uint32_t>(static_cast<uint64_t>(q))));
    else
        l.set_long(q);
}

void op_rem_impl(StackValue& l, StackValue& r) {
    Num a = num_of(l.tag), b = num_of(r.tag);
    if (!a || !b || a == n_double || b == n_double) unsupported(l, r);
    if (is_zero(r)) division_by_zero();
    // One long operand makes the remainder long, unlike the quotient: the int 5 by the long 3
    // gives the long 2.
    if (a == n_int && b == n_int)
        l.set_int(rem32(l.as_int(), r.as_int()));
    else
        l.set_long(rem64(to_long(l), to_long(r)));
}

// In a mixed pair the int is sign-extended first, so -1 becomes 64 one bits and as a mask keeps
// the whole long.
template <class Op>
void bitwise(StackValue& l, StackValue& r, Op op) {
    Num a = num_of(l.tag), b = num_of(r.tag);
    if (!a || !b || a == n_double || b == n_double) unsupported(l, r);
    if (a == n_int && b == n_int)
        l.set_int(wrap32(static_cast<uint32_t>(op(l.lo, r.lo))));
    else
        l.set_long(wrap64(op(static_cast<uint64_t>(to_long(l)), static_cast<uint64_t>(to_long(r)))));
}

// The left operand alone sets the width of the shift; the type of the count affects only the tag
// of an int's result.
void shift(StackValue& l, StackValue& r, bool left) {
    Num a = num_of(l.tag), b = num_of(r.tag);
    if (!a || !b || a == n_double || b == n_double) unsupported(l, r);
    if (a == n_int) {
        unsigned count = r.lo & 31;
        int32_t x = l.as_int();
        int32_t v = left ? wrap32(static_cast<uint32_t>(x) << count) : (x >> count);
        // The widening comes after the 32-bit shift: the int 1 shifted left by the long 31 gives
        // the long -2147483648, not 2147483648.
        if (b == n_int)
            l.set_int(v);
        else
            l.set_long(static_cast<int64_t>(v));
        return;
    }
    // Counts from 64 to 255 are handled apart because C++ leaves such shifts undefined. A count of
    // 256 masks to 0 and changes nothing.
    unsigned count = r.lo & 255;
    int64_t x = l.as_long();
    int64_t v;
    if (count >= 64)
        v = left ? 0 : (x < 0 ? -1 : 0);
    else
        v = left ? wrap64(static_cast<uint64_t>(x) << count) : (x >> count);
    l.set_long(v);
}

// beq: true/false, or raises for a pair outside the table.
bool equal(const StackValue& l, const StackValue& r) {
    // A pair missing from the table leaves the switch and raises, so comparing a string with an
    // int is an error, not false.
    uint32_t a = l.tag, b = r.tag;
    switch (a) {
        case vt_int:
            if (b == vt_int || b == vt_bool || b == vt_pointer) return l.lo == r.lo;
            if (b == vt_long) return to_long(l) == r.as_long();
            if (b == vt_double) return to_double(l) == r.as_double();
            break;
        case vt_bool:
            if (b == vt_bool || b == vt_int) return l.lo == r.lo;
            break;
        case vt_pointer:
            if (b == vt_pointer || b == vt_int) return l.lo == r.lo;
            break;
        case vt_long:
            if (b == vt_long || b == vt_int) return l.as_long() == to_long(r);
            // The long is rounded to a double first, so 9007199254740993 equals
            // 9007199254740992.0.
            if (b == vt_double) return to_double(l) == r.as_double();
            break;
        case vt_double:
            if (b == vt_double || b == vt_int || b == vt_long) return l.as_double() == to_double(r);
            break;
        case vt_string:
            if (b == vt_string) return l.str.equals(r.str);
            break;
        case vt_method:
            if (b == vt_method) return l.lo == r.lo && l.hi == r.hi;
            break;
        default: break;
    }
    unsupported(l, r);
}

// Ordering: -1/0/1 for less/equal/greater, 2 for unordered (NaN).
int order(const StackValue& l, const StackValue& r) {
    Num a = num_of(l.tag), b = num_of(r.tag);
    if (!a || !b) unsupported(l, r);
    if (a == n_double || b == n_double) {
        double x = to_double(l), y = to_double(r);
        if (x < y) return -1;
        if (x > y) return 1;
        if (x == y) return 0;
        // No comparison in binary_op accepts 2, which is what makes each ordering operator false
        // for NaN.
        return 2;
    }
    int64_t x = to_long(l), y = to_long(r);
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

void binary_op(EvalStack* s, int opcode) {
    if (opcode == op_and || opcode == op_or) {
        // Both operands are popped before they are combined, so there is no short circuit: an
        // unconvertible operand raises even when the other would settle the result.
        bool r = pop_bool(s);
        bool l = pop_bool(s);
        push_bool(s, opcode == op_and ? (l && r) : (l || r));
        return;
    }
    // Must precede the references below, which would otherwise index before the first cell.
    if (s->count < 2) stack_underflow();
    StackValue& l = s->cells[s->count - 2];
    StackValue& r = s->cells[s->count - 1];
    switch (opcode) {
        case op_add: op_add_impl(l, r); break;
        case op_sub: op_sub_impl(l, r); break;
        case op_mul: op_mul_impl(l, r); break;
        case op_div: op_div_impl(l, r); break;
        case op_rem: op_rem_impl(l, r); break;
        case op_band: bitwise(l, r, [](uint64_t x, uint64_t y) { return x & y; }); break;
        case op_bor: bitwise(l, r, [](uint64_t x, uint64_t y) { return x | y; }); break;
        case op_bxor: bitwise(l, r, [](uint64_t x, uint64_t y) { return x ^ y; }); break;
        case op_shl: shift(l, r, true); break;
        case op_shr: shift(l, r, false); break;
        case op_beq: l.set_bool(equal(l, r)); break;
        // Raises for the same pairs as beq, and is true for NaN against NaN.
        case op_bne: l.set_bool(!equal(l, r)); break;
        case op_bgt: l.set_bool(order(l, r) == 1); break;
        case op_blt: l.set_bool(order(l, r) == -1); break;
        // Not written as the negation of blt, since that would make an unordered pair true.
        case op_bge: {
            int o = order(l, r);
            l.set_bool(o == 1 || o == 0);
            break;
        }
        case op_ble: {
            int o = order(l, r);
            l.set_bool(o == -1 || o == 0);
            break;
        }
        default: return;   // not an operator: leaves the stack alone
    }
    s->count -= 1;
}

}  // namespace qob
