// The strings group's handlers on a bare stack, so the host build runs their
// in-place edits, bounds and errors under ASan/UBSan. Each row calls one std
// function (through the registry, by name) on the values given and compares
// the whole stack afterwards, or the error it raised. The package tests under
// tests/packages/std/ run the families end to end under Wine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/name_hash.h"
#include "host/environment.h"
#include "interp/diagnostics.h"
#include "interp/eval_stack.h"
#include "lib/std_group.h"

namespace qob {
namespace {

// One argument of a table row. The field i carries ints, longs, bools, pointer addresses and
// packed method values; d and s serve doubles and strings alone.
struct Value {
    enum Kind { int_, long_, double_, string_, bool_, pointer_, method_ } kind;
    int64_t i = 0;
    double d = 0;
    std::u16string s;
};
Value make(Value::Kind k, int64_t i, double d = 0, std::u16string s = {}) { return {k, i, d, std::move(s)}; }
Value I(int32_t v) { return make(Value::int_, v); }
Value L(int64_t v) { return make(Value::long_, v); }
Value D(double v) { return make(Value::double_, 0, v); }
Value S(std::u16string v) { return make(Value::string_, 0, 0, std::move(v)); }
Value B(bool v) { return make(Value::bool_, v); }
// The address goes through uintptr_t, so it is widened without a sign: 0xFFFFFFFF on a 32-bit
// build stays 4294967295 and does not become -1.
Value P(const void* p) { return make(Value::pointer_, static_cast<int64_t>(reinterpret_cast<uintptr_t>(p))); }
// Packs two 32-bit halves, target above and method below, so M(1, 2) is 0x0000000200000001. The
// casts to uint32_t keep a negative method from spreading its sign over the target.
Value M(int32_t method, int32_t target) {
    return make(Value::method_, static_cast<int64_t>((uint64_t{static_cast<uint32_t>(target)} << 32) | static_cast<uint32_t>(method)));
}

std::string utf8(const std::u16string& s) {
    // Three bytes per UTF-16 unit is the upper bound: a single unit needs at most 3, and a
    // surrogate pair needs 4 for its two units. The string is then cut to the length written.
    std::string out(s.size() * 3, '\0');
    out.resize(utf16_to_utf8(s.data(), s.size(), out.data()));
    return out;
}

// Turns a cell into text that names its type, so that int 2 and double 2 do not compare equal in
// the tables.
std::string describe(const StackValue& c) {
    switch (c.tag) {
        case vt_bool: return c.lo ? "bool true" : "bool false";
        case vt_int: return "int " + std::to_string(c.as_int());
        case vt_long: return "long " + std::to_string(c.as_long());
        case vt_double:
            // The sign of a NaN is not the functions' business.
            return "double " + (std::isnan(c.as_double()) ? std::string("nan") : utf8(format_double(c.as_double(), 17)));
        // The length is passed explicitly, so a NUL inside the string would show up in the
        // comparison rather than end it.
        case vt_string: return "string \"" + utf8(std::u16string(c.str.chars(), static_cast<size_t>(c.str.len))) + "\"";
        case vt_pointer: return "pointer " + std::to_string(c.lo);
        default: return "tag " + std::to_string(c.tag);
    }
}

// The handlers run on a stack and a frame alone, with no interpreter around them. Tests use call
// for whole rows and run when they have to look at the cells themselves.
struct StringsGroup : ::testing::Test {
    EvalStack* s = EvalStack::create();
    CallFrame f{};
    void SetUp() override { f.stack = s; }
    void TearDown() override { EvalStack::destroy(s); }

    void push(const Value& v) {
        switch (v.kind) {
            case Value::int_: push_int(s, static_cast<int32_t>(v.i)); break;
            case Value::long_: push_long(s, v.i); break;
            case Value::double_: push_double(s, v.d); break;
            case Value::string_: push_string(s, v.s.data(), v.s.size()); break;
            case Value::bool_: push_bool(s, v.i != 0); break;
            case Value::pointer_: push_pointer(s, reinterpret_cast<void*>(static_cast<uintptr_t>(v.i))); break;
            case Value::method_:
                // Undoes the packing of M: the low half is the method and the high half the
                // target. The shift is done unsigned, so the target is not sign-extended.
                push_method(s, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v.i))),
                            reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint64_t>(v.i) >> 32)));
                break;
        }
    }

    // Calls the function on the stack as it is.
    void run(const char* name) {
        // Nothing is caught here, so an exception from the handler fails the test. The ASSERT
        // leaves only this helper, not the test that called it.
        const StdEntry* e = StdRegistry::instance().find(name_hash(name));
        ASSERT_TRUE(e && e->handler) << name;
        e->handler(&f);
    }

    // Calls the function and describes the stack (cells joined by " | "), or
    // "error: <message>" and what is left on the stack.
    std::string call(const char* name, const std::vector<Value>& args, int16_t var_args = 0) {
        // Cells left behind by an earlier row, for example after an error, must not count as
        // arguments of this one.
        s->count = 0;
        for (const Value& v : args) push(v);
        // Counts the trailing arguments beyond the fixed ones; Format is the function here that
        // needs it.
        f.var_arg_count = var_args;
        const StdEntry* e = StdRegistry::instance().find(name_hash(name));
        // ASSERT cannot be used in a function that returns a value, so a missing handler becomes a
        // text that matches no expected result.
        if (!e || !e->handler) return std::string("no handler for ") + name;
        std::string out;
        try {
            e->handler(&f);
        } catch (qob_exception* x) {
            // The message is copied out before the exception is released, because it belongs to
            // that object.
            out = "error: " + utf8(exception_message(x));
            release_object(x, &f);
            // The count is added only when cells remain, so an expected error without it also
            // states that the failing call took all its arguments off the stack.
            if (s->count > 0) out += " (" + std::to_string(s->count) + " left)";
            return out;
        }
        // Cells are listed from the bottom up, so the result of the call comes last.
        for (int i = 0; i < s->count; ++i) out += (i ? " | " : "") + describe(s->cells[i]);
        return out;
    }
};

// The expected text has the form that call returns, including the type name and any error.
struct Row {
    const char* name;
    std::vector<Value> args;
    const char* expected;
};

// Positions count from 1. MidStr takes 0 as the start too, giving ab for (abcdef, 0, 2), but a
// negative start gives an empty string, and DeleteStr at 0 changes nothing.
TEST_F(StringsGroup, InPlaceStringFunctions) {
    // Some rows pin down less obvious rules. Chr uses the low 16 bits, so 0x1263A gives U+263A.
    // The case functions change ASCII letters and leave Ä alone. ReplaceStr does not search its
    // own output again, so replacing a with aa in aaa ends at six letters. Compare goes by code
    // unit, which puts é (0xE9) after z (0x7A). PosStr finds cXY at 18, after seventeen other
    // characters.
    const Row rows[] = {
        {"Length", {S(u"héllo")}, "int 5"},
        {"Length", {I(5)}, "error: Cannot convert 'int' to 'string'"},
        {"MidStr", {S(u"abcdef"), I(2), I(3)}, "string \"bcd\""},
        {"MidStr", {S(u"abcdef"), I(0), I(2)}, "string \"ab\""},
        {"MidStr", {S(u"abcdef"), I(5), I(10)}, "string \"ef\""},
        {"MidStr", {S(u"abc"), I(4), I(1)}, "string \"\""},
        {"MidStr", {S(u"abc"), I(-1), I(1)}, "string \"\""},
        {"MidStr", {S(u"abc"), I(1), I(0)}, "string \"\""},
        {"MidStr", {I(1), I(1), I(1)}, "error: Cannot convert 'int' to 'string'"},
        {"LeftStr", {S(u"abc"), I(-1)}, "string \"abc\""},
        {"LeftStr", {S(u"abc"), I(0)}, "string \"\""},
        {"LeftStr", {S(u"abc"), I(2)}, "string \"ab\""},
        {"RightStr", {S(u"abcdef"), I(2)}, "string \"ef\""},
        {"RightStr", {S(u"abc"), I(3)}, "string \"abc\""},
        {"RightStr", {S(u"abc"), I(0)}, "string \"\""},
        {"DeleteStr", {S(u"abcdef"), I(3), I(2)}, "string \"abef\""},
        {"DeleteStr", {S(u"abcdef"), I(3), I(10)}, "string \"ab\""},
        {"DeleteStr", {S(u"abc"), I(0), I(1)}, "string \"abc\""},
        {"DeleteStr", {S(u"abc"), I(4), I(1)}, "string \"abc\""},
        {"PosStr", {S(u"a://b"), S(u"://")}, "int 2"},
        {"PosStr", {S(u"abc"), S(u"d")}, "int 0"},
        {"PosStr", {S(u"abc"), S(u"")}, "int 1"},
        {"PosStr", {S(u"abcabcabcabcabcabcXYZ"), S(u"cXY")}, "int 18"},
        {"Trim", {S(u"\t \r\n\v\f")}, "string \"\""},
        {"Trim", {S(u"  a b \t")}, "string \"a b\""},
        {"Trim", {D(1.5)}, "error: Cannot convert 'double' to 'string'"},
        {"Chr", {I(0x41)}, "string \"A\""},
        {"Chr", {I(0x1263A)}, "string \"\xE2\x98\xBA\""},
        {"Chr", {B(true)}, "error: Cannot convert 'bool' to 'int'"},
        {"Asc", {S(u"é")}, "int 233"},
        {"Asc", {S(u"")}, "int 0"},
        {"LowerCase", {S(u"ÄbC-Z")}, "string \"Äbc-z\""},
        {"UpperCase", {S(u"äbc-z")}, "string \"äBC-Z\""},
        {"ReplaceStr", {S(u"aXbXc"), S(u"X"), S(u"--")}, "string \"a--b--c\""},
        {"ReplaceStr", {S(u"aaa"), S(u"a"), S(u"aa")}, "string \"aaaaaa\""},
        {"ReplaceStr", {S(u"abcabc"), S(u"bc"), S(u"")}, "string \"aa\""},
        {"ReplaceStr", {S(u"abcabc"), S(u"b"), S(u"B")}, "string \"aBcaBc\""},
        {"ReplaceStr", {S(u"abc"), S(u""), S(u"x")}, "string \"abc\""},
        {"ReplaceStr", {S(u"abc"), S(u"x"), S(u"y")}, "string \"abc\""},
        {"ReplaceText", {S(u"aXbxc"), S(u"x"), S(u"-")}, "string \"a-b-c\""},
        {"ReplaceText", {S(u"Hello HELLO"), S(u"hello"), S(u"bye")}, "string \"bye bye\""},
        {"QuotedStr", {S(u"a\"b")}, "string \"\"a\"\"b\"\""},
        {"QuotedStr", {S(u"")}, "string \"\"\"\""},
        {"Compare", {S(u"ab"), S(u"abc")}, "int -1"},
        {"Compare", {S(u"b"), S(u"abc")}, "int 1"},
        {"Compare", {S(u"\xE9"), S(u"z")}, "int 1"},
        {"Compare", {S(u"x"), S(u"x")}, "int 0"},
    };
    for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.expected) << r.name;
}

// The three calls chain on one cell: MidStr(3, 4) leaves cdef, RightStr(2) leaves ef and
// LeftStr(1) leaves e.
TEST_F(StringsGroup, SubstringsMoveInsideTheCellsBuffer) {
    push_string(s, u"abcdefghij", 10);
    // The buffer's address is noted before the edits; finding it unchanged afterwards shows that
    // the text was moved within the buffer and not copied to a new one.
    const char16_t* buffer = s->cells[0].str.data;
    push_int(s, 3);
    push_int(s, 4);
    run("MidStr");
    EXPECT_EQ(s->cells[0].str.data, buffer);
    push_int(s, 2);
    run("RightStr");
    push_int(s, 1);
    run("LeftStr");
    EXPECT_EQ(s->cells[0].str.data, buffer);
    EXPECT_EQ(describe(s->cells[0]), "string \"e\"");
    // The f of ef stood here before LeftStr, so the shortened text must have been given a new
    // terminator.
    EXPECT_EQ(s->cells[0].str.data[1], 0);
}

// InsertStr and GetChar take the address of a string variable, not a string value, and InsertStr
// leaves nothing on the stack.
TEST_F(StringsGroup, ReferencedStrings) {
    RtString* target = RtString::create();
    target->assign(u"held", 4);
    // A valid address whose variable holds no string. This raises a different error from a null
    // address.
    RtString* empty = nullptr;
    // The rows build on one another and must stay in this order: held becomes heXYld, then
    // <heXYld, then <heXYld>. Position 8 appends because the length is 7 at that moment. Position
    // -1 is ignored without an error, while 10 is refused because it lies beyond length plus one.
    // One GetChar row passes the address as an int cell, which requires addresses that fit in 32
    // bits.
    const Row rows[] = {
        {"InsertStr", {P(&target), I(3), S(u"XY")}, ""},
        {"InsertStr", {P(&target), I(0), S(u"<")}, ""},
        {"InsertStr", {P(&target), I(8), S(u">")}, ""},
        {"InsertStr", {P(&target), I(-1), S(u"!")}, ""},
        {"InsertStr", {P(&target), I(10), S(u"!")}, "error: InsertStr: position 10 is outside the string (length 8)."},
        {"InsertStr", {P(nullptr), I(1), S(u"!")}, "error: Null pointer access."},
        {"InsertStr", {P(&empty), I(1), S(u"!")}, "error: String field not allocated."},
        {"GetChar", {P(&target), I(1)}, "string \"<\""},
        {"GetChar", {I(static_cast<int32_t>(reinterpret_cast<uintptr_t>(&target))), I(8)}, "string \">\""},
        {"GetChar", {P(&target), I(0)}, "error: GetChar: index 0 is outside the string (length 8)."},
        {"GetChar", {P(&target), I(9)}, "error: GetChar: index 9 is outside the string (length 8)."},
    };
    for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.expected) << r.name;
    // No exclamation mark has got in, so the ignored and the refused insertions left the string
    // untouched.
    EXPECT_EQ(utf8(std::u16string(target->chars(), static_cast<size_t>(target->len))), "<heXYld>");
    target->assign(u"a\r\n", 3);
    // Index 2 is the carriage return, for which GetChar gives an empty string.
    EXPECT_EQ(call("GetChar", {P(&target), I(2)}), "string \"\"");
    // The test owns this string. It is destroyed through the variable, which InsertStr was free to
    // update.
    RtString::destroy(target);
}

TEST_F(StringsGroup, Format) {
    // The count covers the values after the format string, not the format string itself.
    EXPECT_EQ(call("Format", {S(u"%s=%d"), S(u"x"), I(5)}, 2), "string \"x=5\"");
    // The int 9 lies below the format string and has to survive, so Format removes exactly its own
    // arguments. The bool prints as 1 under %d.
    EXPECT_EQ(call("Format", {I(9), S(u"%s=%d %.3f|%I64d"), S(u"日"), B(true), D(2.0 / 3), L(-7)}, 4),
              "int 9 | string \"日=1 0.667|-7\"");
    // The handler clears the count, so a later call in the same frame does not inherit it.
    EXPECT_EQ(f.var_arg_count, 0);
    // Method values are left out.
    EXPECT_EQ(call("Format", {S(u"%d"), M(1, 2), I(7)}, 2), "string \"7\"");
    EXPECT_EQ(call("Format", {S(u"100%%")}, 0), "string \"100%\"");
    EXPECT_EQ(call("Format", {S(u"%d %d"), I(1)}, 1), "error: Format: the directive '%d' has no value.");
    EXPECT_EQ(call("Format", {S(u"[%s]"), I(1)}, 1), "error: Format: the directive '%s' needs a string, not int.");
    EXPECT_EQ(call("Format", {S(u"%5.1f"), S(u"x")}, 1),
              "error: Format: the directive '%5.1f' needs a number, not string.");
    EXPECT_EQ(call("Format", {S(u"%q")}, 0), "error: Format: invalid directive '%q'.");
    // With one variable argument the 2 is the value and the 1 stands where the format string
    // belongs, hence the conversion error.
    EXPECT_EQ(call("Format", {I(1), I(2)}, 1), "error: Cannot convert 'int' to 'string'");
    // Three values are announced but only the format string is there. The shortage is noticed
    // before anything is popped, so one cell is left.
    EXPECT_EQ(call("Format", {S(u"%d")}, 3), "error: Evaluation stack underflow. (1 left)");
    // Output of any length.
    std::string wide = call("Format", {S(u"%-300s|%300d"), S(u"a"), I(1)}, 2);
    // Two fields of 300 and the bar make 601 characters; the rest is the wrapping that describe
    // adds.
    EXPECT_EQ(wide.size(), std::string("string \"\"").size() + 601);
}

TEST_F(StringsGroup, FormatFloatSections) {
    CSystemFormats& fm = g_environment.formats;
    // The formats are global to the process, so they are saved here and put back at the end. The
    // checks are EXPECT, which carry on after a failure, so the restore is still reached.
    CSystemFormats saved = fm;
    fm.DecimalSeparator = u'.';
    fm.ThousandSeparator = u',';
    // Exact ties round to the even digit: 2.5 gives 2, 12.25 gives 12.2 and 0.125 gives 0.12. The
    // zeros set the least number of digits, and grouping counts them too, so 1234 under six zeros
    // is 001,234. No separator follows the sign of -123. Quoted text, in either kind of quotes, is
    // copied without the quotes.
    const Row rows[] = {
        {"FormatFloat", {S(u"0.00000"), D(3.14159265)}, "string \"3.14159\""},
        // '#' is a plain character: the comma alone is a number, and so is 0.00.
        {"FormatFloat", {S(u"#,##0.00"), D(1234.5)}, "string \"#1,234##1234.50\""},
        {"FormatFloat", {S(u",0.00"), D(1234567.891)}, "string \"1,234,567.89\""},
        {"FormatFloat", {S(u",0.00"), D(-1234567.891)}, "string \"-1,234,567.89\""},
        {"FormatFloat", {S(u",0"), D(-123.0)}, "string \"-123\""},
        {"FormatFloat", {S(u",000000"), D(1234.0)}, "string \"001,234\""},
        {"FormatFloat", {S(u",0"), D(123456.0)}, "string \"123,456\""},
        {"FormatFloat", {S(u"0 EUR"), D(2.5)}, "string \"2 EUR\""},
        {"FormatFloat", {S(u"'Sum: '0.0\" kg\""), D(12.25)}, "string \"Sum: 12.2 kg\""},
        {"FormatFloat", {S(u"0.0|0.00"), D(0.125)}, "string \"0.1|0.12\""},
        {"FormatFloat", {S(u"x"), D(1.0)}, "string \"x\""},
        {"FormatFloat", {S(u""), D(1.0)}, "string \"\""},
        {"FormatFloat", {S(u",0.0"), D(std::numeric_limits<double>::infinity())}, "string \"inf\""},
        {"FormatCurr", {S(u"0.00"), I(3)}, "string \"3.00\""},
        {"FormatFloat", {I(1), D(1.0)}, "error: Cannot convert 'int' to 'string'"},
    };
    for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.expected) << utf8(r.args[0].s);
    fm.DecimalSeparator = u',';
    fm.ThousandSeparator = u'.';
    // The same value with the separators swapped shows that they are read at each call.
    EXPECT_EQ(call("FormatFloat", {S(u",0.00"), D(-1234567.891)}), "string \"-1.234.567,89\"");
    // Output of any length.
    std::string many = call("FormatFloat", {S(std::u16string(400, u'0')), D(1.0)});
    EXPECT_EQ(many.size(), std::string("string \"\"").size() + 400);
    fm = saved;
}

// Covers the explicit conversions and what they do with values that do not fit. The outcome
// depends on the source type, so a change for one type must not be carried over to the others.
TEST_F(StringsGroup, Conversions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A double that is NaN or out of range becomes the smallest integer, so 3e9 gives -2147483648,
    // whereas text stops at the nearest limit. A long keeps its low 32 bits: 0x100000007 gives 7.
    // Pointers convert as signed 32-bit numbers. String writes 15 significant digits. StrToInt
    // knows only the lower-case 0x prefix, and 0xFFFFFFFF stops at 2147483647 there but fits in
    // StrToLong. StrToBool and IntToHex hand back an argument of another type unchanged. Not looks
    // at all 64 bits of a long.
    const Row rows[] = {
        {"Int", {B(true)}, "int 1"},
        {"Int", {D(-2.9)}, "int -2"},
        {"Int", {D(nan)}, "int -2147483648"},
        {"Int", {D(3e9)}, "int -2147483648"},
        {"Int", {D(-2147483648.5)}, "int -2147483648"},
        {"Int", {S(u" -12abc")}, "int -12"},
        {"Int", {S(u"99999999999")}, "int 2147483647"},
        {"Int", {L(0x100000007LL)}, "int 7"},
        {"Int", {P(reinterpret_cast<void*>(0x1234))}, "int 4660"},
        {"Long", {I(-1)}, "long -1"},
        {"Long", {P(reinterpret_cast<void*>(0xFFFFFFFF))}, "long -1"},
        {"Long", {D(-1e30)}, "long -9223372036854775808"},
        {"Long", {D(9007199254740993.0)}, "long 9007199254740992"},
        {"Long", {S(u"9223372036854775808")}, "long 9223372036854775807"},
        {"Long", {M(1, 2)}, "error: Cannot convert 'method' to 'long'"},
        {"Float", {I(3)}, "double 3"},
        {"Float", {L(1LL << 53)}, "double 9007199254740992"},
        {"Float", {S(u"1.5e3")}, "double 1500"},
        {"Float", {S(u"1,5")}, "double 1"},
        {"Float", {B(true)}, "double 1"},
        {"Float", {P(nullptr)}, "error: Cannot convert 'pointer' to 'double'"},
        {"String", {B(true)}, "string \"true\""},
        {"String", {D(0.1)}, "string \"0.1\""},
        {"String", {D(1.0 / 3)}, "string \"0.333333333333333\""},
        {"String", {D(1e20)}, "string \"1e+20\""},
        {"String", {D(nan)}, "string \"nan\""},
        {"String", {P(reinterpret_cast<void*>(0xFFFFFFFF))}, "string \"-1\""},
        {"String", {L(INT64_MIN)}, "string \"-9223372036854775808\""},
        {"String", {M(0, 0)}, "string \"\""},
        {"BoolToStr", {B(true)}, "string \"True\""},
        {"BoolToStr", {I(0)}, "string \"False\""},
        {"StrToBool", {S(u"TRUE")}, "bool true"},
        {"StrToBool", {S(u"False")}, "bool false"},
        {"StrToBool", {S(u"yes")}, "bool false"},
        {"StrToBool", {I(5)}, "int 5"},
        {"StrToInt", {S(u"0x1F")}, "int 31"},
        {"StrToInt", {S(u"12abc")}, "int 12"},
        {"StrToInt", {S(u"")}, "int 0"},
        {"StrToInt", {S(u"0X1F")}, "int 0"},
        {"StrToInt", {S(u"0xFFFFFFFF")}, "int 2147483647"},
        {"StrToInt", {I(1)}, "error: Cannot convert 'int' to 'string'"},
        {"StrToLong", {S(u"0xFFFFFFFF")}, "long 4294967295"},
        {"StrToLong", {S(u"-9223372036854775809")}, "long -9223372036854775808"},
        {"StrToFloat", {S(u" -2.5e-3")}, "double -0.0025000000000000001"},
        {"IntToHex", {I(255), I(4)}, "string \"00FF\""},
        {"IntToHex", {I(-1), I(0)}, "string \"FFFFFFFF\""},
        {"IntToHex", {I(26), I(12)}, "string \"00000000001A\""},
        {"IntToHex", {S(u"x"), I(2)}, "string \"x\""},
        {"UnsignedShort", {I(-1)}, "int 65535"},
        {"UnsignedByte", {I(-1)}, "int 255"},
        {"UnsignedInt", {I(-1)}, "long 4294967295"},
        {"Not", {I(0)}, "bool true"},
        {"Not", {P(reinterpret_cast<void*>(4))}, "bool false"},
        {"Not", {L(1LL << 32)}, "bool false"},
        {"Not", {M(0, 0)}, "bool true"},
        {"Not", {S(u"")}, "error: Cannot convert 'string' to 'bool'"},
        {"BNot", {I(0)}, "int -1"},
        {"BNot", {L(0)}, "long -1"},
        {"BNot", {D(0)}, "error: Cannot convert 'double' to 'bool'"},
    };
    for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.expected) << r.name;
}

TEST_F(StringsGroup, NumbersAndSets) {
    // Set members are bit numbers modulo 32: 33 becomes bit 1, so SetAdd gives 2, and 34 becomes
    // bit 2, which the set 4 contains. The second argument of RoundTo is a power of ten, so -2
    // keeps two decimals and 2 rounds to hundreds; its tie goes away from zero, -2.5 to -3, unlike
    // FormatFloat. Max and Min return a double even for two ints. Abs of the smallest int stays as
    // it is.
    const Row rows[] = {
        {"Floor", {D(-1.5)}, "double -2"},
        {"Ceil", {I(-1)}, "double -1"},
        {"Abs", {I(-5)}, "int 5"},
        {"Abs", {I(INT32_MIN)}, "int -2147483648"},
        {"fAbs", {D(-0.5)}, "double 0.5"},
        {"Sqrt", {D(-1)}, "double nan"},
        {"Pow", {D(2), I(10)}, "double 1024"},
        {"Max", {I(2), D(3.5)}, "double 3.5"},
        {"Max", {I(1), I(2)}, "double 2"},
        {"Min", {I(1), I(2)}, "double 1"},
        {"Exp", {D(0)}, "double 1"},
        {"Log", {D(1)}, "double 0"},
        {"Log10", {D(1000)}, "double 3"},
        {"ATan", {D(0)}, "double 0"},
        {"Cosh", {D(0)}, "double 1"},
        {"RoundTo", {D(3.14159), I(-2)}, "double 3.1400000000000001"},
        {"RoundTo", {D(-2.5), I(0)}, "double -3"},
        {"RoundTo", {D(1234.5), I(2)}, "double 1200"},
        {"RoundTo", {D(1e20), I(0)}, "double 1e+20"},
        {"Random", {I(0)}, "error: Random: the range must be at least 1 (0 given)."},
        {"Random", {I(1)}, "int 1"},
        {"SetAdd", {I(0), I(33)}, "int 2"},
        {"SetAdd", {B(false), I(1)}, "error: Cannot convert 'bool' to 'int'"},
        {"SetRemove", {I(7), I(1)}, "int 5"},
        {"SetContains", {I(4), I(34)}, "bool true"},
        {"SetContains", {I(4), I(1)}, "bool false"},
    };
    for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.expected) << r.name;
}

TEST_F(StringsGroup, RandomIsUniformOverTheWholeRange) {
    // 1 to n for a range beyond 15 bits, each of 8 buckets about equally often.
    const int32_t n = 2000000000;
    // Eight equal parts of the range. A generator with too few bits, scaled up or cut off, would
    // leave some of them over- or underfilled.
    int buckets[8] = {};
    for (int i = 0; i < 80000; ++i) {
        push_int(s, n);
        run("Random");
        int32_t v = pop_int(s);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, n);
        // The product reaches 16,000,000,000, so it needs 64 bits. The value n itself falls into
        // bucket 7, and the two ASSERTs above keep the index within the array.
        ++buckets[static_cast<int64_t>(v - 1) * 8 / n];
    }
    // The expected count is 80000 / 8 = 10000 with a standard deviation of about 94, so a margin
    // of 500 is more than five deviations.
    for (int b : buckets) EXPECT_NEAR(b, 10000, 500);
    // A small range: every value, none favoured.
    int counts[3] = {};
    for (int i = 0; i < 30000; ++i) {
        push_int(s, 3);
        run("Random");
        ++counts[pop_int(s) - 1];
    }
    // Again 10000 are expected, here with a deviation of about 82, so 400 is nearly five of them.
    for (int c : counts) EXPECT_NEAR(c, 10000, 400);
}

TEST_F(StringsGroup, EveryThreadHasItsOwnGenerator) {
    // A new thread starts from the same state, whatever this one has drawn.
    auto draw = [](std::vector<int32_t>& out) {
        // The thread needs its own stack and frame, since the fixture's belong to the test's
        // thread.
        EvalStack* st = EvalStack::create();
        CallFrame fr{};
        fr.stack = st;
        const StdEntry* e = StdRegistry::instance().find(name_hash("Random"));
        for (int i = 0; i < 5; ++i) {
            push_int(st, 1000000);
            e->handler(&fr);
            out.push_back(pop_int(st));
        }
        EvalStack::destroy(st);
    };
    std::vector<int32_t> a, b;
    std::thread(draw, std::ref(a)).join();
    // The threads run one after the other. With a shared generator the second would continue where
    // the first stopped, and the two lists would differ.
    std::thread(draw, std::ref(b)).join();
    EXPECT_EQ(a, b);
}

TEST_F(StringsGroup, PathsAndEncoding) {
    // An extension starts at the first dot of the file name, not the last, and ends at a comma or
    // a space; dots in directories do not count. A backslash in the first position does not split
    // off a name. The existence rows with an explicit length hold a NUL and one more character
    // after a real path, and must not match that path. Hash multiplies by 128 and adds the next
    // unit: (97 * 128 + 98) * 128 + 99 = 1601891. UrlEncode works on UTF-8 bytes, so é becomes two
    // escapes.
    const Row rows[] = {
        {"ExtractFileExt", {S(u"C:\\dir.x\\file.tar.gz")}, "string \".tar.gz\""},
        {"ExtractFileExt", {S(u"C:\\dir.x\\file")}, "string \"\""},
        {"ExtractFileExt", {S(u"a.txt,b.doc")}, "string \".txt\""},
        {"ExtractFileExt", {S(u"page.htm?x=1 y")}, "string \".htm?x=1\""},
        {"ExtractFileName", {S(u"file.txt")}, "string \"file.txt\""},
        {"ExtractFileName", {S(u"C:\\a\\b.txt")}, "string \"b.txt\""},
        {"ExtractFileName", {S(u"\\b.txt")}, "string \"\\b.txt\""},
        {"ExtractFileDir", {S(u"C:\\a\\b.txt")}, "string \"C:\\a\""},
        {"ExtractFileDir", {S(u"b.txt")}, "string \"b.txt\""},
        {"ExtractFileDrive", {S(u"C:\\a")}, "string \"C:\""},
        {"ExtractFileDrive", {S(u"\\\\server\\c:")}, "string \"\""},
        {"ExtractFileDrive", {S(u"abc")}, "string \"\""},
#ifdef _WIN32
        {"FileExists", {S(u"C:\\windows\\system32\\kernel32.dll")}, "bool true"},
        {"FileExists", {S(u"C:\\windows")}, "bool false"},
        {"FileExists", {S(std::u16string(u"C:\\windows\\system32\\kernel32.dll\0x", 34))}, "bool false"},
        {"DirectoryExists", {S(u"C:\\windows")}, "bool true"},
#else
        {"FileExists", {S(u"/proc/self/status")}, "bool true"},
        {"FileExists", {S(u"/proc")}, "bool false"},
        {"FileExists", {S(std::u16string(u"/proc/self/status\0x", 19))}, "bool false"},
        {"DirectoryExists", {S(u"/proc")}, "bool true"},
#endif
        {"FileExists", {S(u"")}, "bool false"},
        {"DirectoryExists", {S(u"/nonexistent/dir")}, "bool false"},
        {"Hash", {S(u"abc")}, "int 1601891"},
        {"Hash", {S(u"\xE9")}, "int 233"},
        {"UrlEncode", {S(u"a b~é")}, "string \"a%20b%7E%C3%A9\""},
        {"UrlEncode", {S(u"AZaz09-._")}, "string \"AZaz09-._\""},
        {"UrlEncode", {I(1)}, "error: Cannot convert 'int' to 'string'"},
    };
    for (const Row& r : rows) EXPECT_EQ(call(r.name, r.args), r.expected) << r.name << " " << utf8(r.args[0].s);
    std::string cwd = call("GetCurrentDir", {});
    // The directory depends on where the test is started, so only a non-empty string is required:
    // the text must be longer than the bare wrapping.
    EXPECT_GT(cwd.size(), std::string("string \"\"").size()) << cwd;
#ifndef _WIN32
    // The host build has no cryptographic provider.
    EXPECT_EQ(call("Md5", {S(u"abc")}), "error: Md5: no cryptographic provider on this platform.");
#endif
}

}  // namespace
}  // namespace qob
