// The diagnostic texts, character for character: the uncaught-exception
// report (method report, slots of every type, the whole stack, the call
// chain, the message) and the stack trace kept in a caught exception.
#include <gtest/gtest.h>

#include <string>

#include "interp_support.h"

using namespace qob;
using qob::test::Script;

namespace {

// The reports use CRLF line ends, so the separator carries one as well.
const std::string kRule = std::string(56, '_') + "\r\n";

// Inner fails at its 23rd instruction (`div`) with values of every slot type
// and four cells of its own above one cell of its caller.
const std::vector<std::string> kCode = {
    "method Inner.[a:0][m:0][p:02][r:v][v:isbcemldfpnt]",
    "ldint 1", "stvbln 2", "ldint 65535", "stvchr 3", "ldint 255", "stvbyt 4", "ldint 32768", "stvshrt 5",
    "ldlong -9000000000", "stvlng 6", "lddbl 0.1", "stvdbl 7", "lddbl 0.1", "stvflt 8", "ldint -4", "stvptr 9",
    "ldint 12", "stvntv 10",
    "ldstr \"on stack\"", "lddbl 123456789.125", "ldint 7", "ldint 0", "div",
    "ret",
    "method Main.[a:0][m:0][p:00][r:v][v:p]",
    "ldint 99", "ldint 42", "ldstr \"arg\"", "callmtd Inner", "ret",
    "method Guarded.[a:0][m:0][p:00][r:v][v:p]",
    "try @h", "ldint 99", "ldint 42", "ldstr \"arg\"", "callmtd Inner", "catch @e",
    "@h:", "exc 0", "ldvptr 0", "callstd probe_trace", "delexc", "@e:", "ret",
};

std::string report(Script& s, const char* caller) {
    // Looked up from the loaded method, so the expected text does not depend on where the loader
    // placed Inner.
    int header = s.method("Inner")->line;
    return kRule +
           "Line Number       (" + std::to_string(header) + ")\r\n"
           "Method Name       (Inner)\r\n"
           "Method Line       (24)\r\n"
           "Op Codes          (div)\r\n" +
           kRule +
           "\r\n{Inner} Local - {12} item(s);\r\n"
           "{a:0} : (int) 42\r\n"
           "{a:1} : (string) \"arg\"\r\n"
           "{v:0} : (bool) true\r\n"
           "{v:1} : (char) 65535\r\n"
           "{v:2} : (byte) -1\r\n"
           "{v:3} : (short) -32768\r\n"
           "{v:4} : (long) -9000000000\r\n"
           "{v:5} : (double) 0.1\r\n"
           "{v:6} : (float) 0.1000000015\r\n"
           "{v:7} : (pointer) -4\r\n"
           "{v:8} : (native) 12\r\n"
           "{v:9} : (method) \r\n" +
           kRule +
           "\r\nStack Values - Stack Entry Index {1} - {5} item(s);\r\n"
           "{0} : (int) 99\r\n"
           "{1} : (string) \"on stack\"\r\n"
           "{2} : (double) 123456789.125\r\n"
           "{3} : (int) 7\r\n"
           "{4} : (int) 0\r\n" +
           kRule +
           "\r\nCall Stack;\r\n"
           "{Inner}\r\n"
           "{" + caller + "}\r\n"
           "\r\nException Message;\r\n"
           "Division by zero.";
}

}  // namespace

TEST(Report, UncaughtExceptionBoxText) {
    if (!qob::test::kBoxesOnStderr) GTEST_SKIP() << "the package test report_uncaught reads this box";
    Script s;
    ASSERT_TRUE(s.load({}, kCode, true));
    std::string box = s.run("Main");
    EXPECT_EQ(box, "[box] Qob Runtime Error | \r\n[Qob Error]:Err <10>\r\nFatal Error !\r\nAssembly Info:\r\n" +
                       report(s, "Main") + "\r\n\n");
}

// An empty result from run() means that no exception escaped. The trace is probed from the handler
// in Guarded, yet it must still show Inner's slots and all five cells, so the text has to be taken
// before Inner's frame is gone.
TEST(Report, CaughtExceptionKeepsTheReportAsStackTrace) {
    Script s;
    ASSERT_TRUE(s.load({}, kCode, qob::test::kBoxesOnStderr));
    EXPECT_EQ(s.run("Guarded"), "");
    // Stops the test here if nothing was probed, since the next line indexes the first entry.
    ASSERT_EQ(s.out.size(), 1u);
    EXPECT_EQ(s.out[0], report(s, "Guarded"));
}

TEST(Report, FrameDumpWithoutStackAndEmptyLists) {
    Script s;
    ASSERT_TRUE(s.load({}, {"method Plain.[a:0][m:0][p:00][r:v][v:]", "ret"}));
    CallFrame f{};
    // Pushed before the frame is entered, so the cell lies below it and the entry index is 1.
    push_int(s.stack(), 5);
    enter_root_frame(&f, s.method("Plain"), s.stack());
    // With false the stack values are left out, but their heading still gives the count.
    // Separators are printed around empty lists too.
    std::string dump = qob::test::utf8(dump_frame_text(&f, false));
    leave_frame(&f);
    EXPECT_EQ(dump, "\r\n{Plain} Local - {0} item(s);\r\n" + kRule +
                        "\r\nStack Values - Stack Entry Index {1} - {1} item(s);\r\n" + kRule +
                        "\r\nCall Stack;\r\n{Plain}\r\n");
    RtString out{};
    out.assign(u"keep", 4);
    dump_frame(&f, out, true);
    EXPECT_EQ(qob::test::utf8(&out).substr(0, 4), "keep") << "dump_frame appends";
    out.clear();
}

// Precision counts significant digits, and trailing zeros are dropped. 0.1f widened to double is
// 0.10000000149..., which rounds to 0.1000000015 at ten digits, the form seen in float slots of
// the report. Negative zero keeps its sign.
TEST(Report, NumbersFormatLikePrintf) {
    struct {
        double d;
        int precision;
        const char* want;
    } cases[] = {{0.1, 15, "0.1"},           {1.0 / 3, 15, "0.333333333333333"}, {1e300, 15, "1e+300"},
                 {-2.5e-7, 15, "-2.5e-07"},  {123456789012345678.0, 15, "1.23456789012346e+17"},
                 {100000, 15, "100000"},     {0.1f, 10, "0.1000000015"}, {-0.0, 15, "-0"}};
    for (auto& c : cases) EXPECT_EQ(qob::test::utf8(format_double(c.d, c.precision)), c.want) << c.want;
    // The smallest value cannot be negated within 64 signed bits, so formatting by negating first
    // would overflow.
    EXPECT_EQ(qob::test::utf8(format_int(INT64_MIN)), "-9223372036854775808");
}
