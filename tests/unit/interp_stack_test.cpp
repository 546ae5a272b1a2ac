// The evaluation stack: typed pops and their conversions, the conversion
// error, capacity and underflow, cell string reuse, and popping into slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "interp_support.h"

using namespace qob;
using qob::test::describe;
using qob::test::utf8;

namespace {

// Runs `fn`; returns "error: <message>" for a script error (and frees the
// exception), "" otherwise.
std::string error_of(const std::function<void()>& fn) {
    // Only script errors are caught; any other C++ exception passes through and fails the test.
    try {
        fn();
    } catch (qob_exception* e) {
        std::string m = "error: " + utf8(e->FMessage);
        release_object(e, nullptr);
        return m;
    }
    // An empty result cannot be mistaken for an error, since each error text starts with "error:
    // ".
    return "";
}

// Gives each test its own empty stack. The base destructor runs last, so a derived fixture can
// still use the stack while it cleans up.
struct StackFixture : testing::Test {
    EvalStack* s = EvalStack::create();
    ~StackFixture() override { EvalStack::destroy(s); }

    // Writes the raw words, so a test can make cells with a made-up address or with a tag that has
    // no type, such as 40.
    StackValue& cell(uint32_t tag, uint32_t lo, uint32_t hi = 0) {
        StackValue& c = push_cell(s);
        c.tag = tag;
        c.lo = lo;
        c.hi = hi;
        return c;
    }
    void dbl(double d) { push_double(s, d); }
};

// Seventeen digits tell any two doubles apart, so a rounding step shows up: 0.1 passed through
// float prints as 0.10000000149011612.
std::string fmt(double d) { return utf8(format_double(d, 17)); }

}  // namespace

// Each row pushes one cell, pops it with one typed pop and compares the text of the value or of
// the error.
TEST_F(StackFixture, PopsConvertOrRaise) {
    using Setup = std::function<void(StackFixture&)>;
    using Pop = std::function<std::string(EvalStack*)>;
    Pop b = [](EvalStack* st) { return std::string(pop_bool(st) ? "true" : "false"); };
    Pop i = [](EvalStack* st) { return std::to_string(pop_int(st)); };
    Pop l = [](EvalStack* st) { return std::to_string(pop_long(st)); };
    Pop d = [](EvalStack* st) { return fmt(pop_double(st)); };
    // Widening the float back to double is exact, so the printed digits show only the rounding
    // done by pop_float.
    Pop f = [](EvalStack* st) { return fmt(static_cast<double>(pop_float(st))); };
    // pop_string hands back a reference to the string in the popped cell, so the text is taken at
    // once, before another push can reuse that cell.
    Pop str = [](EvalStack* st) { return utf8(&pop_string(st)); };
    Pop p = [](EvalStack* st) { return std::to_string(reinterpret_cast<uintptr_t>(pop_pointer(st))); };
    Pop m = [](EvalStack* st) {
        PMethod v = pop_method(st);
        return std::to_string(reinterpret_cast<uintptr_t>(v.Method)) + "," +
               std::to_string(reinterpret_cast<uintptr_t>(v.Target));
    };
    // The rows pick values where a shortcut would show. The long 2^32 has a low word of 0, so a
    // truth test on that word alone would say false. The long 2^53 + 1 has no exact double and
    // becomes 9007199254740992; the int 2^24 + 1 becomes 16777216 as a float. Narrowing a long or
    // a double to int is an error even when the value would fit. The int 0 serves as a null
    // method, but the int 7 and the pointer 0 do not.
    struct Case {
        const char* what;
        Setup setup;
        Pop pop;
        std::string want;
    } cases[] = {
        {"bool true", [](StackFixture& t) { t.cell(vt_bool, 1); }, b, "true"},
        {"int 0", [](StackFixture& t) { t.cell(vt_int, 0); }, b, "false"},
        {"pointer", [](StackFixture& t) { t.cell(vt_pointer, 5); }, b, "true"},
        {"IDispatch 0", [](StackFixture& t) { t.cell(vt_idispatch, 0); }, b, "false"},
        {"long 2^32", [](StackFixture& t) { t.cell(vt_long, 0, 1); }, b, "true"},
        {"double NaN", [](StackFixture& t) { t.dbl(std::nan("")); }, b, "true"},
        {"double -0", [](StackFixture& t) { t.dbl(-0.0); }, b, "false"},
        {"empty string", [](StackFixture& t) { push_string(t.s, u"", 0); }, b, "false"},
        {"string", [](StackFixture& t) { push_string(t.s, u"x", 1); }, b, "true"},
        {"method target only", [](StackFixture& t) { t.cell(vt_method, 0, 8); }, b, "true"},
        {"null method", [](StackFixture& t) { t.cell(vt_method, 0, 0); }, b, "false"},
        {"float tag", [](StackFixture& t) { t.cell(vt_float, 0); }, b, "error: Cannot convert 'float' to 'bool'"},

        {"int", [](StackFixture& t) { t.cell(vt_int, static_cast<uint32_t>(-5)); }, i, "-5"},
        {"bool as int", [](StackFixture& t) { t.cell(vt_bool, 1); }, i, "1"},
        {"pointer as int", [](StackFixture& t) { t.cell(vt_pointer, 4); }, i, "error: Cannot convert 'pointer' to 'int'"},
        {"long as int", [](StackFixture& t) { t.cell(vt_long, 1); }, i, "error: Cannot convert 'long' to 'int'"},
        {"double as int", [](StackFixture& t) { t.dbl(1); }, i, "error: Cannot convert 'double' to 'int'"},
        {"string as int", [](StackFixture& t) { push_string(t.s, u"1", 1); }, i, "error: Cannot convert 'string' to 'int'"},

        {"int widens", [](StackFixture& t) { t.cell(vt_int, 0xFFFFFFFFu); }, l, "-1"},
        {"bool widens", [](StackFixture& t) { t.cell(vt_bool, 1); }, l, "1"},
        {"long", [](StackFixture& t) { t.cell(vt_long, 0, 0x100); }, l, "1099511627776"},
        {"double as long", [](StackFixture& t) { t.dbl(2); }, l, "error: Cannot convert 'double' to 'long'"},

        {"int as double", [](StackFixture& t) { t.cell(vt_int, 3); }, d, "3"},
        {"long nearest double", [](StackFixture& t) { t.cell(vt_long, 1, 0x200000); }, d, "9007199254740992"},
        {"bool as double", [](StackFixture& t) { t.cell(vt_bool, 1); }, d, "error: Cannot convert 'bool' to 'double'"},
        {"double rounds to float", [](StackFixture& t) { t.dbl(0.1); }, f, "0.10000000149011612"},
        {"int rounds to float", [](StackFixture& t) { t.cell(vt_int, 16777217); }, f, "16777216"},
        {"string as float", [](StackFixture& t) { push_string(t.s, u"", 0); }, f, "error: Cannot convert 'string' to 'float'"},

        {"string", [](StackFixture& t) { push_string(t.s, u"abc", 3); }, str, "abc"},
        {"int as string", [](StackFixture& t) { t.cell(vt_int, 1); }, str, "error: Cannot convert 'int' to 'string'"},

        {"pointer", [](StackFixture& t) { t.cell(vt_pointer, 77); }, p, "77"},
        {"int as pointer", [](StackFixture& t) { t.cell(vt_int, 5); }, p, "5"},
        {"IUnknown as pointer", [](StackFixture& t) { t.cell(vt_iunknown, 9); }, p, "9"},
        {"bool as pointer", [](StackFixture& t) { t.cell(vt_bool, 1); }, p, "error: Cannot convert 'bool' to 'pointer'"},
        {"long as pointer", [](StackFixture& t) { t.cell(vt_long, 1); }, p, "error: Cannot convert 'long' to 'pointer'"},

        {"method", [](StackFixture& t) { t.cell(vt_method, 16, 32); }, m, "16,32"},
        {"int 0 as method", [](StackFixture& t) { t.cell(vt_int, 0); }, m, "0,0"},
        {"int 7 as method", [](StackFixture& t) { t.cell(vt_int, 7); }, m, "error: Cannot convert 'int' to 'method'"},
        {"pointer 0 as method", [](StackFixture& t) { t.cell(vt_pointer, 0); }, m,
         "error: Cannot convert 'pointer' to 'method'"},
        {"tag outside the table", [](StackFixture& t) { t.cell(40, 0); }, i, "error: Cannot convert 'undefined type' to 'int'"},
    };
    for (const Case& c : cases) {
        // Starts each row from an empty stack, so one failing row does not disturb the count
        // checked in the next.
        s->count = 0;
        c.setup(*this);
        std::string got;
        std::string err = error_of([&] { got = c.pop(s); });
        EXPECT_EQ(err.empty() ? got : err, c.want) << c.what;
        // This differs from the arithmetic operators, which leave both operands in place when they
        // reject a pair.
        EXPECT_EQ(s->count, 0) << c.what << ": the cell is popped even when the pop fails";
    }
}

// Both limits raise ordinary script errors, and a refused push must leave the stack as it was.
TEST_F(StackFixture, CapacityAndUnderflowAreScriptErrors) {
    EXPECT_EQ(error_of([&] { pop_int(s); }), "error: Evaluation stack underflow.");
    EXPECT_EQ(error_of([&] { pop_cell(s); }), "error: Evaluation stack underflow.");
    // Pushes 0 up to kStackCells - 1, filling the last cell with a known value.
    for (int n = 0; n < kStackCells; ++n) push_int(s, n);
    EXPECT_EQ(s->count, kStackCells);
    EXPECT_EQ(error_of([&] { push_int(s, 1); }), "error: Evaluation stack overflow.");
    EXPECT_EQ(error_of([&] { push_string(s, u"x", 1); }), "error: Evaluation stack overflow.");
    EXPECT_EQ(s->count, kStackCells);
    // The top still holds the last accepted value, so neither refused push overwrote it.
    EXPECT_EQ(pop_int(s), kStackCells - 1);
}

// The first argument is the type found and the second the type wanted. A tag outside the type
// table, here -1, is named 'undefined type' instead of being used as an index.
TEST_F(StackFixture, ConversionErrorNamesBothTypes) {
    EXPECT_EQ(error_of([] { conversion_error(vt_string, vt_int); }), "error: Cannot convert 'string' to 'int'");
    EXPECT_EQ(error_of([] { conversion_error(-1, vt_method); }), "error: Cannot convert 'undefined type' to 'method'");
    push_double(s, 1.5);
    // This form takes the source type from the top cell, which is why a double is pushed first.
    EXPECT_EQ(error_of([&] { conversion_error_top(s, vt_bool); }), "error: Cannot convert 'double' to 'bool'");
}

// Popping lowers the count but does not free the cell's string, so later pushes to the same depth
// can do without an allocation.
TEST_F(StackFixture, CellsKeepTheirStringBuffers) {
    push_string(s, u"abcdef", 6);
    char16_t* buffer = s->cells[0].str.data;
    pop_string(s);
    push_string(s, u"xy", 2);
    EXPECT_EQ(s->cells[0].str.data, buffer) << "a shorter string reuses the popped cell's buffer";
    EXPECT_EQ(utf8(&pop_string(s)), "xy");
    push_string(s, u"", 0);
    EXPECT_EQ(s->cells[0].str.len, 0);
    // An empty string pushed over "xy" must read as empty through its terminator too, not only
    // through its length; the constructor used here scans for the terminator.
    EXPECT_EQ(std::u16string(s->cells[0].str.chars()), u"");
}

namespace {

// A frame for a method header of the given slot letters (no parameters).
struct FrameFixture : StackFixture {
    MethodDef md{};
    Instruction header{};
    Instruction ret{};
    CallFrame f{};
    // Letter n of `types` gives the type of slot n. Values pushed before this call lie below the
    // frame, those pushed after it belong to the method. The frame refers to the fixture's own
    // members, so they must outlive it.
    void enter(const char* types) {
        md.var_counts = static_cast<uint8_t>(std::strlen(types));
        md.var_types = const_cast<char*>(types);
        md.name = const_cast<char*>("Probe");
        header.opcode = op_method;
        header.ptr = &md;
        header.next = &ret;
        ret.opcode = op_ret;
        enter_root_frame(&f, &header, s);
    }
    ~FrameFixture() override {
        // The frame is left while the stack still exists, since the base fixture destroys it
        // afterwards. A null f.stack means the frame was never entered or the test has already
        // left it.
        if (f.stack) leave_frame(&f);
    }
    template <class T>
    T slot(int n) {
        // Copying the bytes avoids any demand on the slot's alignment; T must have the width of
        // the slot's type, or neighbouring bytes are read.
        T v;
        std::memcpy(&v, f.slot_addr(n), sizeof v);
        return v;
    }
};

}  // namespace

TEST_F(FrameFixture, PopIntoSlotsWidensAndTruncates) {
    // One slot for each type letter, so the slot numbers below are positions in this string. The
    // last one, 'v', is a letter the store does not know.
    enter("bcemilndfpstv");
    EXPECT_EQ(f.slot_count, 13);
    EXPECT_EQ(f.string_slot(10)->len, 0) << "string slots start fresh";
    EXPECT_EQ(f.string_slot(10)->data, nullptr);

    // The push runs outside error_of, so a returned error can only come from the store itself.
    auto put = [&](int n, std::function<void()> push) {
        push();
        return error_of([&] { pop_stack_to_variable(&f, n); });
    };
    EXPECT_EQ(put(0, [&] { push_int(s, 2); }), "");
    EXPECT_EQ(slot<uint8_t>(0), 1) << "bool stores 0 or 1";
    // Narrow slots keep the low bits without an error: 0x12345 stores as 0x2345 in 16 bits, and
    // 300 stores as 300 - 256 = 44 in a byte.
    EXPECT_EQ(put(1, [&] { push_int(s, 0x12345); }), "");
    EXPECT_EQ(slot<uint16_t>(1), 0x2345);
    EXPECT_EQ(put(2, [&] { push_int(s, 300); }), "");
    EXPECT_EQ(slot<uint8_t>(2), 44);
    EXPECT_EQ(put(3, [&] { push_int(s, -1); }), "");
    EXPECT_EQ(slot<uint16_t>(3), 0xFFFF);
    EXPECT_EQ(put(4, [&] { push_bool(s, true); }), "");
    EXPECT_EQ(slot<int32_t>(4), 1);
    EXPECT_EQ(put(5, [&] { push_int(s, -2); }), "");
    EXPECT_EQ(slot<int64_t>(5), -2) << "an int for a long slot is sign-extended";
    EXPECT_EQ(put(6, [&] { push_int(s, 9); }), "");
    EXPECT_EQ(slot<int32_t>(6), 9);
    EXPECT_EQ(put(7, [&] { push_int(s, 3); }), "");
    EXPECT_EQ(slot<double>(7), 3.0);
    EXPECT_EQ(put(8, [&] { push_double(s, 0.1); }), "");
    EXPECT_EQ(slot<float>(8), 0.1f);
    EXPECT_EQ(put(9, [&] { push_int(s, 5); }), "");
    EXPECT_EQ(slot<uint32_t>(9), 5u);
    EXPECT_EQ(put(10, [&] { push_string(s, u"hey", 3); }), "");
    EXPECT_EQ(utf8(f.string_slot(10)), "hey");
    // An int 0 clears the whole method slot, so both halves are read back as one 64-bit zero.
    EXPECT_EQ(put(11, [&] { push_int(s, 0); }), "");
    EXPECT_EQ(slot<uint64_t>(11), 0u);
    // The header and the stack only serve as two distinct addresses, to show that method and
    // target are not swapped.
    EXPECT_EQ(put(11, [&] { push_method(s, &header, s); }), "");
    EXPECT_EQ(slot<PMethod>(11).Method, &header);
    EXPECT_EQ(slot<PMethod>(11).Target, s);

    // The unknown letter is reported before anything is popped, so this 1 stays at the bottom
    // while the three failing stores after it pop their values.
    EXPECT_EQ(put(12, [&] { push_int(s, 1); }), "error: Stack Error : pop_stack_to_variable");
    EXPECT_EQ(put(10, [&] { push_int(s, 1); }), "error: Cannot convert 'int' to 'string'");
    EXPECT_EQ(put(4, [&] { push_string(s, u"1", 1); }), "error: Cannot convert 'string' to 'int'");
    EXPECT_EQ(put(11, [&] { push_int(s, 7); }), "error: Cannot convert 'int' to 'method'");
    EXPECT_EQ(s->count, 1) << "only the unknown letter leaves its value";
}

TEST_F(FrameFixture, LeavingDropsWhatTheMethodLeftAndKeepsAReturnedValue) {
    // Pushed before enter(), this value belongs to the caller and must survive the leave.
    push_int(s, 100);   // below the frame
    enter("s");
    push_int(s, 1);
    push_string(s, u"result", 6);
    f.returned = 1;
    // The raised base counts the returned value among the cells that stay. The stack holds 100, 1
    // and "result" here; leaving drops the 1 and moves "result" down into cell 1.
    f.stack_base += 1;   // what `return` does
    leave_frame(&f);
    // Keeps the fixture's destructor from leaving the same frame a second time.
    f.stack = nullptr;
    ASSERT_EQ(s->count, 2);
    EXPECT_EQ(describe(s->cells[1]), "(string) \"result\"");
    EXPECT_EQ(describe(s->cells[0]), "(int) 100");
}
