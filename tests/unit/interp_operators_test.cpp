// The operator table: every operator over the pairs of tags it accepts, the
// result type rules, wrap-around, division exactness, shifts, equality and
// ordering, and the errors (with both operands left on the stack); each case
// both through binary_op and through the dispatch loop's own fast paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/objects.h"
#include "interp/operators.h"
#include "interp/stack_ops.h"
#include "interp_support.h"
#include "loader/opcodes.h"

using namespace qob;
using qob::test::describe;
using qob::test::utf8;

namespace {

// An operand: a tag and a payload, or a string.
struct V {
    // The tag says how put() reads the rest: vt_string takes the text and leaves the payload zero,
    // any other tag takes the payload as two 32-bit halves.
    uint32_t tag;
    int64_t bits;
    const char16_t* text = nullptr;
};
// The cast through uint32_t stops sign extension, so I(-1) carries 0x00000000FFFFFFFF and put()
// writes a high word of 0. An operator that widens an int must therefore extend the low word
// itself; it cannot lean on a high word that happens to be right.
V I(int32_t v) { return {vt_int, static_cast<int64_t>(static_cast<uint32_t>(v))}; }
V L(int64_t v) { return {vt_long, v}; }
// The bit pattern is copied, not the value converted, so NaN and -0.0 reach the cell exactly as
// the test wrote them.
V D(double d) {
    int64_t b;
    std::memcpy(&b, &d, 8);
    return {vt_double, b};
}
V B(bool b) { return {vt_bool, b ? 1 : 0}; }
V P(uint32_t p) { return {vt_pointer, p}; }
V S(const char16_t* t) { return {vt_string, 0, t}; }
// The method half goes low and the target half high: M(16, 8) becomes lo 16 and hi 8, which
// describe() prints as "16,8".
V M(uint32_t m, uint32_t t) { return {vt_method, static_cast<int64_t>((static_cast<uint64_t>(t) << 32) | m)}; }

// Fills a cell by hand instead of using the typed pushes, so a test can place any tag, including
// vt_float, which the operators reject.
void put(EvalStack* s, const V& v) {
    StackValue& c = push_cell(s);
    if (v.tag == vt_string) {
        c.str.assign(v.text, u16len(v.text));
    }
    c.tag = v.tag;
    // The shift is done on the unsigned value, so a negative long splits cleanly: L(-2) gives lo
    // 0xFFFFFFFE and hi 0xFFFFFFFF.
    c.lo = static_cast<uint32_t>(static_cast<uint64_t>(v.bits));
    c.hi = static_cast<uint32_t>(static_cast<uint64_t>(v.bits) >> 32);
}

struct Case {
    int op;
    V left, right;
    std::string want;   // describe() of the result, or "error: <message>"
};

// Runs one case through binary_op directly, where an error arrives as a C++ exception. The result
// is returned as text so that values and errors are compared in the same way.
std::string apply(EvalStack* s, const Case& c) {
    // An error case leaves its two operands behind, so the count is reset before each run;
    // otherwise the next result would not be in cell 0.
    s->count = 0;
    put(s, c.left);
    put(s, c.right);
    try {
        binary_op(s, c.op);
    } catch (qob_exception* e) {
        // The message is converted before the release, because the exception owns its strings and
        // is gone afterwards.
        std::string m = "error: " + utf8(e->FMessage);
        release_object(e, nullptr);
        EXPECT_EQ(s->count, 2) << "an unsupported pair leaves both operands";
        return m;
    }
    EXPECT_EQ(s->count, 1);
    // The left operand was in cell 0 and the right one in cell 1; the result takes the left one's
    // place.
    return describe(s->cells[0]);
}

// The same through the dispatch loop, whose handlers compute the common
// pairs inline: the operator instruction, then ret, with a try open around
// it so that an error lands in the frame.
std::string apply_in_loop(EvalStack* s, const Case& c) {
    s->count = 0;
    put(s, c.left);
    put(s, c.right);
    // Zeroed instructions leave every field the test does not set empty; only the opcodes and the
    // link from the operator to ret matter here.
    Instruction code[2] = {};
    code[0].opcode = c.op;
    code[0].next = &code[1];
    code[1].opcode = op_ret;
    CallFrame f = {};
    f.stack = s;
    f.try_depth = 0;
    // The handler is the same ret that ends the normal path, so execute() returns either way and
    // only pending_exception tells an error from a result.
    f.handlers[0] = &code[1];
    execute(&f, code);
    if (f.pending_exception) {
        // The frame still holds the exception when execute() returns, so the test takes it over
        // and must release it, once the message has been read.
        auto* e = static_cast<qob_exception*>(f.pending_exception);
        std::string m = "error: " + utf8(e->FMessage);
        release_object(e, nullptr);
        EXPECT_EQ(s->count, 2) << "an unsupported pair leaves both operands";
        return m;
    }
    EXPECT_EQ(s->count, 1);
    return describe(s->cells[0]);
}

const char* name(int op) { return opcode_info(op)->mnemonic; }

// All cases share one stack, so string cells are refilled over text left by earlier cases, as in a
// running script. The case number in a failure message counts from 0 within its table.
void run_table(const std::vector<Case>& cases) {
    EvalStack* s = EvalStack::create();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(apply(s, cases[i]), cases[i].want) << "case " << i << " (" << name(cases[i].op) << ")";
        EXPECT_EQ(apply_in_loop(s, cases[i]), cases[i].want) << "case " << i << " (" << name(cases[i].op) << ") in the loop";
    }
    EvalStack::destroy(s);
}

// The minimum is the one value whose negation does not fit its type, which makes it the edge case
// for subtraction, division and remainder by -1.
const int32_t kMinInt = std::numeric_limits<int32_t>::min();
const int64_t kMinLong = std::numeric_limits<int64_t>::min();

}  // namespace

// The wider type wins: int with long gives long, and either with double gives double. Ints wrap,
// so 2147483647 + 1 is -2147483648. A pointer takes an int on either side but no long. Errors name
// the right operand's type first, then the left's: "n=" + 1 cannot convert 'int' to 'string'. The
// sum 0.1 + 0.2 shows as 0.3 because describe() prints 15 digits.
TEST(Operators, Addition) {
    run_table({
        {op_add, I(1), I(2), "(int) 3"},
        {op_add, I(2147483647), I(1), "(int) -2147483648"},
        {op_add, I(1), L(2), "(long) 3"},
        {op_add, L(-1), I(-1), "(long) -2"},
        {op_add, I(1), D(2.5), "(double) 3.5"},
        {op_add, L(1), D(0.5), "(double) 1.5"},
        {op_add, D(0.5), L(2), "(double) 2.5"},
        {op_add, P(1000), I(24), "(pointer) 1024"},
        {op_add, I(24), P(1000), "(pointer) 1024"},
        {op_add, S(u"Main"), S(u"\r\n"), "(string) \"Main\r\n\""},
        {op_add, S(u""), S(u"x"), "(string) \"x\""},
        {op_add, S(u"x"), S(u""), "(string) \"x\""},
        {op_add, S(u"0123456789abcdef"), S(u"0123456789abcdefg"),
         "(string) \"0123456789abcdef0123456789abcdefg\""},
        {op_add, D(0.1), D(0.2), "(double) 0.3"},
        {op_sub, D(0.5), D(0.25), "(double) 0.25"},
        {op_mul, I(3), D(-0.5), "(double) -1.5"},
        {op_add, S(u"n="), I(1), "error: Cannot convert 'int' to 'string'"},
        {op_add, I(1), S(u"x"), "error: Cannot convert 'string' to 'int'"},
        {op_add, P(1), P(2), "error: Cannot convert 'pointer' to 'pointer'"},
        {op_add, P(1), L(2), "error: Cannot convert 'long' to 'pointer'"},
        {op_add, B(true), I(1), "error: Cannot convert 'int' to 'bool'"},
        {op_add, M(1, 2), I(1), "error: Cannot convert 'int' to 'method'"},
    });
}

// Subtracting strings orders them and gives -1, 0 or 1: "Main" - "Man" is -1 because 'i' sorts
// before 'n', and a prefix sorts before the longer string. The unit 0xFFFF sorts above 'a', so
// units compare as unsigned. Two pointers give their distance as an int, while pointer minus int
// is an error although pointer plus int is not. The product 65536 * 65536 wraps to 0 as int but is
// 4294967296 once one side is long.
TEST(Operators, SubtractionAndMultiplication) {
    run_table({
        {op_sub, I(5), I(7), "(int) -2"},
        {op_sub, I(kMinInt), I(1), "(int) 2147483647"},
        {op_sub, I(5), L(7), "(long) -2"},
        {op_sub, D(1), I(3), "(double) -2"},
        {op_sub, P(1000), P(996), "(int) 4"},
        {op_sub, P(996), P(1000), "(int) -4"},
        {op_sub, S(u"Main"), S(u"Man"), "(int) -1"},
        {op_sub, S(u"Man"), S(u"Main"), "(int) 1"},
        {op_sub, S(u"ab"), S(u"ab"), "(int) 0"},
        {op_sub, S(u"ab"), S(u"abc"), "(int) -1"},
        {op_sub, S(u"\xFFFF"), S(u"a"), "(int) 1"},
        {op_sub, P(100), I(1), "error: Cannot convert 'int' to 'pointer'"},
        {op_sub, S(u"a"), I(1), "error: Cannot convert 'int' to 'string'"},
        {op_mul, I(65536), I(65536), "(int) 0"},
        {op_mul, I(-3), I(7), "(int) -21"},
        {op_mul, I(65536), L(65536), "(long) 4294967296"},
        {op_mul, L(3), D(0.5), "(double) 1.5"},
        {op_mul, S(u"a"), I(2), "error: Cannot convert 'int' to 'string'"},
        {op_mul, P(2), I(2), "error: Cannot convert 'int' to 'pointer'"},
    });
}

// An exact integer quotient keeps the left operand's type, not the wider one: 10 / 5L is an int
// and 10L / 5 a long. An inexact one becomes a double, as 7 / 2 gives 3.5. A zero divisor is an
// error for doubles too, -0.0 included. The minimum divided by -1 must wrap back to itself; plain
// C++ division would be undefined there.
TEST(Operators, DivisionKeepsExactQuotientsIntegral) {
    run_table({
        {op_div, I(6), I(3), "(int) 2"},
        {op_div, I(7), I(2), "(double) 3.5"},
        {op_div, I(-7), I(2), "(double) -3.5"},
        {op_div, I(7), I(0), "error: Division by zero."},
        {op_div, L(10), L(5), "(long) 2"},
        {op_div, L(10), I(4), "(double) 2.5"},
        {op_div, L(10), I(5), "(long) 2"},
        {op_div, I(10), L(5), "(int) 2"},
        {op_div, I(10), L(4), "(double) 2.5"},
        {op_div, I(1), D(4), "(double) 0.25"},
        {op_div, D(1), I(0), "error: Division by zero."},
        {op_div, D(1), D(-0.0), "error: Division by zero."},
        {op_div, L(1), L(0), "error: Division by zero."},
        {op_div, I(kMinInt), I(-1), "(int) -2147483648"},
        {op_div, L(kMinLong), L(-1), "(long) -9223372036854775808"},
        {op_div, L(kMinLong), I(-1), "(long) -9223372036854775808"},
        {op_div, I(kMinInt), L(-1), "(int) -2147483648"},
        {op_div, S(u"6"), I(3), "error: Cannot convert 'int' to 'string'"},
        {op_div, I(6), B(true), "error: Cannot convert 'bool' to 'int'"},
    });
}

// The sign follows the left operand: -7 rem 2 is -1 and 7 rem -2 is 1. Unlike division, the result
// has the wider type, so 7 rem 4L is a long. The minimum rem -1 must give 0, though the matching
// C++ expression is undefined. Doubles are not accepted on either side.
TEST(Operators, RemainderTruncates) {
    run_table({
        {op_rem, I(7), I(3), "(int) 1"},
        {op_rem, I(-7), I(2), "(int) -1"},
        {op_rem, I(7), I(-2), "(int) 1"},
        {op_rem, I(7), I(0), "error: Division by zero."},
        {op_rem, L(-7), I(2), "(long) -1"},
        {op_rem, I(7), L(4), "(long) 3"},
        {op_rem, L(7), L(0), "error: Division by zero."},
        {op_rem, I(kMinInt), I(-1), "(int) 0"},
        {op_rem, L(kMinLong), L(-1), "(long) 0"},
        {op_rem, D(7), I(2), "error: Cannot convert 'int' to 'double'"},
        {op_rem, I(7), D(2), "error: Cannot convert 'double' to 'int'"},
    });
}

// An int shifted by an int uses the count modulo 32: 1 shl 33 is 2. A long does not wrap at 64: 1L
// shl 64 is 0 and -8L shr 64 is -1, yet a count of 257 acts as 1. An int shifted by a long count
// is computed as an int and then widened, so 1 shl 31L is -2147483648 as a long. Right shifts keep
// the sign.
TEST(Operators, BitwiseAndShifts) {
    run_table({
        {op_band, I(0xF0F), I(0x0FF), "(int) 15"},
        {op_bor, I(0xF00), I(0x00F), "(int) 3855"},
        {op_bxor, I(-1), I(1), "(int) -2"},
        {op_band, L(-1), I(-1), "(long) -1"},
        {op_bor, I(1), L(1LL << 40), "(long) 1099511627777"},
        {op_band, D(1), I(1), "error: Cannot convert 'int' to 'double'"},
        {op_bor, B(true), I(1), "error: Cannot convert 'int' to 'bool'"},
        {op_shl, I(1), I(32), "(int) 1"},
        {op_shl, I(1), I(33), "(int) 2"},
        {op_shl, I(1), I(31), "(int) -2147483648"},
        {op_shr, I(-8), I(1), "(int) -4"},
        {op_shr, I(-1), I(31), "(int) -1"},
        {op_shl, I(1), L(31), "(long) -2147483648"},
        {op_shr, I(-16), L(2), "(long) -4"},
        {op_shl, L(1), I(64), "(long) 0"},
        {op_shl, L(1), I(63), "(long) -9223372036854775808"},
        {op_shl, L(1), I(256 + 1), "(long) 2"},
        {op_shr, L(-8), I(1), "(long) -4"},
        {op_shr, L(-8), L(64), "(long) -1"},
        {op_shr, L(8), I(200), "(long) 0"},
        {op_shl, D(1), I(1), "error: Cannot convert 'int' to 'double'"},
        {op_shl, I(1), D(1), "error: Cannot convert 'double' to 'int'"},
    });
}

// Mixed pairs compare by value after sign extension: -1 equals -1L but not 0xFFFFFFFFL. An int
// compares with a bool or a pointer, but a bool and a pointer do not compare with each other. NaN
// differs from itself. Methods are equal only when both halves match, so (16,8) and (16,9) differ.
// Several string pairs have equal lengths and differ only in the last unit.
TEST(Operators, Equality) {
    const double nan = std::nan("");
    run_table({
        {op_beq, I(1), I(1), "(bool) true"},
        {op_beq, I(1), B(true), "(bool) true"},
        {op_beq, B(true), I(1), "(bool) true"},
        {op_beq, B(false), B(false), "(bool) true"},
        {op_beq, I(0), P(0), "(bool) true"},
        {op_beq, P(8), I(8), "(bool) true"},
        {op_beq, P(8), P(9), "(bool) false"},
        {op_beq, I(-1), L(-1), "(bool) true"},
        {op_beq, I(-1), L(0xFFFFFFFFLL), "(bool) false"},
        {op_beq, L(3), I(3), "(bool) true"},
        {op_beq, I(2), D(2.0), "(bool) true"},
        {op_beq, D(0.5), I(0), "(bool) false"},
        {op_beq, L(1), D(1.0), "(bool) true"},
        {op_beq, D(nan), D(nan), "(bool) false"},
        {op_bne, D(nan), D(nan), "(bool) true"},
        {op_beq, S(u"Main"), S(u"Main"), "(bool) true"},
        {op_beq, S(u"Main"), S(u"main"), "(bool) false"},
        {op_beq, S(u""), S(u""), "(bool) true"},
        {op_beq, S(u"key17x"), S(u"key17y"), "(bool) false"},
        {op_bne, S(u"key17x"), S(u"key17x"), "(bool) false"},
        {op_beq, S(u"0123456789abcdefX"), S(u"0123456789abcdefX"), "(bool) true"},
        {op_beq, S(u"0123456789abcdefX"), S(u"0123456789abcdefY"), "(bool) false"},
        {op_beq, S(u"ab"), S(u"abc"), "(bool) false"},
        {op_beq, M(16, 8), M(16, 8), "(bool) true"},
        {op_beq, M(16, 8), M(24, 8), "(bool) false"},
        {op_bne, M(16, 8), M(24, 8), "(bool) true"},
        {op_bne, M(16, 8), M(16, 9), "(bool) true"},
        {op_bne, I(1), I(2), "(bool) true"},
        {op_beq, B(true), P(1), "error: Cannot convert 'pointer' to 'bool'"},
        {op_beq, P(1), B(true), "error: Cannot convert 'bool' to 'pointer'"},
        {op_beq, P(1), L(1), "error: Cannot convert 'long' to 'pointer'"},
        {op_beq, B(true), L(1), "error: Cannot convert 'long' to 'bool'"},
        {op_beq, S(u"1"), I(1), "error: Cannot convert 'int' to 'string'"},
        {op_bne, M(0, 0), I(0), "error: Cannot convert 'int' to 'method'"},
    });
}

// Each comparison with NaN is false, so ble cannot be computed as the opposite of bgt. Only
// numbers have an order here: pointers, bools and strings raise, and strings are ordered through
// op_sub instead.
TEST(Operators, Ordering) {
    const double nan = std::nan("");
    run_table({
        {op_blt, I(1), I(2), "(bool) true"},
        {op_bgt, I(1), I(2), "(bool) false"},
        {op_bge, I(2), I(2), "(bool) true"},
        {op_ble, I(3), I(2), "(bool) false"},
        {op_blt, I(-1), L(0), "(bool) true"},
        {op_bgt, L(1LL << 40), I(1), "(bool) true"},
        {op_bgt, D(2.5), I(2), "(bool) true"},
        {op_ble, L(3), D(2.5), "(bool) false"},
        {op_blt, D(nan), I(1), "(bool) false"},
        {op_bge, D(nan), D(nan), "(bool) false"},
        {op_ble, I(1), D(nan), "(bool) false"},
        {op_bgt, S(u"b"), S(u"a"), "error: Cannot convert 'string' to 'string'"},
        {op_blt, P(1), P(2), "error: Cannot convert 'pointer' to 'pointer'"},
        {op_blt, B(false), B(true), "error: Cannot convert 'bool' to 'bool'"},
    });
}

// Each operand is converted to bool on its own, so the two types need not be related: 0 or "x" is
// true.
TEST(Operators, LogicalOperatorsPopBothAsBool) {
    run_table({
        {op_and, B(true), I(5), "(bool) true"},
        {op_and, D(0.0), B(true), "(bool) false"},
        {op_or, I(0), S(u"x"), "(bool) true"},
        {op_or, L(0), P(0), "(bool) false"},
    });
    // This case stays out of the table because apply() demands that both operands survive an
    // error.
    EvalStack* s = EvalStack::create();
    // Unlike the arithmetic operators, they pop before they fail.
    put(s, I(1));
    put(s, {vt_float, 0});
    std::string err;
    try {
        binary_op(s, op_or);
    } catch (qob_exception* e) {
        err = utf8(e->FMessage);
        release_object(e, nullptr);
    }
    EXPECT_EQ(err, "Cannot convert 'float' to 'bool'");
    // The right operand is popped first and fails to convert, so it is gone while the left one,
    // the int 1, is still there.
    EXPECT_EQ(s->count, 1);
    EvalStack::destroy(s);
}
