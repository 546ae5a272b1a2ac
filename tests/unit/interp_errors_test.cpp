// What the instruction format leaves undefined becomes a script error that
// `try` catches: capacity, underflow, recursion, null access, missing call
// targets and handlers, malformed code.
#include <gtest/gtest.h>

#include "interp_support.h"

using namespace qob;
using qob::test::concat;
using qob::test::guarded;
using qob::test::run_programs;
using qob::test::Script;

namespace {

// Rec offers one numeric and one string field to fail on. Shape exists, so in `call Shape::Nope`
// only the method is missing.
const std::vector<std::string> kRec = {"struct Rec [none] System", "0 1 i int x 0", "0 1 s string s 0",
                                       "class Shape object 0 System"};

// Builds one program whose Main runs the bodies in turn, each in its own guard, so one run
// collects an error from each. Slot 0 is passed to the guards, slot 1 is a pointer that bodies may
// share, and slot 2 is a method slot. A later body may rely on what an earlier one stored.
std::vector<std::string> main_guarding(std::vector<std::vector<std::string>> bodies,
                                       std::vector<std::string> tail = {}) {
    std::vector<std::string> code = {"method Shape::Shape.[a:1][m:0][p:00][r:v][v:]", "ret",
                                     "method Main.[a:0][m:0][p:00][r:v][v:ppt]"};
    // The running number gives each guard its own suffix, "0", "1" and so on, since all of them
    // end up in the same method.
    int n = 0;
    for (auto& b : bodies) {
        auto g = guarded(b, 0, std::to_string(n++).c_str());
        code.insert(code.end(), g.begin(), g.end());
    }
    // The tail runs after the last guard, so it can still free what a body left in slot 1.
    code.insert(code.end(), tail.begin(), tail.end());
    code.push_back("ret");
    return code;
}

}  // namespace

TEST(InterpErrors, UndefinedOperationsRaiseScriptErrors) {
    run_programs({
        {"null field access", kRec,
         main_guarding({{"ldint 0", "ldpint Rec.x"},
                        {"ldint 5", "ldint 0", "stpint Rec.x"},
                        {"ldint 65535", "ldpref Rec.x"},
                        {"ldint 0", "newstr Rec.s"},
                        {"ldint 0", "freestr Rec.s"},
                        {"ldint 0", "ldpstr Rec.s"},
                        {"ldint 0", "callvirt Draw"}}),
         "exc Null pointer access.|; exc Null pointer access.|; exc Null pointer access.|; "
         "exc Null pointer access.|; exc Null pointer access.|; exc Null pointer access.|; "
         "exc Virtual call of Draw on a null object.|"},
        {"string field without a string", kRec,
         main_guarding({{"newstruct Rec", "stvptr 1", "ldvptr 1", "ldpstr Rec.s"},
                        {"ldstr \"v\"", "ldvptr 1", "stpstr Rec.s"}},
                       {"ldvptr 1", "callstd free_block"}),
         "exc String field not allocated.|; exc String field not allocated.|"},
        {"missing targets", kRec,
         main_guarding({{"callmtd Nope"},
                        {"ldint 0", "call Shape::Nope"},
                        {"callstd no_such_function"},
                        {"ldint 7", "stvmtd 2"}}),
         "exc Method not found: Nope|; exc Method not found: Shape::Nope|; "
         "exc Std function not found: no_such_function|; exc Cannot convert 'int' to 'method'|"},
        {"underflow and variable argument range", kRec,
         main_guarding({{"empty"}, {"add"}, {"ldint -1", "ldparam"}, {"ldint 5000", "ldtype"},
                        {"ldint 2147483647", "ldtype"}, {"params 3"}}),
         "exc Evaluation stack underflow.|; exc Evaluation stack underflow.|; "
         "exc Variable argument index out of range.|; exc Variable argument index out of range.|; "
         "exc Variable argument index out of range.|; exc Evaluation stack underflow.|"},
        {"capacity: the callee that fills the stack ends, the caller handles it", {},
         concat({{"method Fill.[a:0][m:0][p:00][r:v][v:]", "@again:", "ldint 1", "jmp @again", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd Fill"}),
                 {"ret"}}),
         "exc Evaluation stack overflow.|Fill/ldint"},
        {"newobj of a class with a string field on a full stack makes nothing",
         {"class S object 0 System", "0 1 s string t 0"},
         concat({{"method S::S.[a:1][m:0][p:00][r:v][v:]", "ret",
                  "method FillNew.[a:0][m:0][p:00][r:v][v:i]", "@again:", "ldvint 0", "ldint 2046", "blt",
                  "cmp @full", "ldint 1", "inc 0", "jmp @again", "@full:", "ldint 1", "ldint 1", "newobj S", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd FillNew"}),
                 {"ret"}}),
         "exc Evaluation stack overflow.|FillNew/newobj"},
        {"runaway recursion", {},
         concat({{"method Rec.[a:0][m:0][p:01][r:v][v:i]", "ldvint 0", "ldint 1", "add", "callmtd Rec", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"ldint 0", "callmtd Rec"}),
                 {"ret"}}),
         "exc Call depth limit exceeded.|Rec/callmtd"},
    });
}

TEST(InterpErrors, RecursionStopsAtTheLimitAndUnwindsCleanly) {
    // Down(n) recurses n times and returns n. The root frame counts two units,
    // each Down one: Down(limit - 3) fits exactly, one more level does not.
    auto code = [](int n) {
        // Down(0) returns 0 and each level adds 1, so the result counts the levels. With a limit
        // of 100, Down(97) needs 98 Down frames plus 2 for the root, exactly 100; Down(98) would
        // need 101. On success Main returns from inside the open try, so the handler runs only
        // when the limit is hit.
        return std::vector<std::string>{"method Down.[a:0][m:0][p:01][r:i][v:i]",
                                        "ldvint 0", "ldint 1", "bge", "cmp @base",
                                        "ldvint 0", "ldint 1", "sub", "callmtd Down", "ldint 1", "add", "return",
                                        "@base:", "ldint 0", "return", "ret",
                                        "method Main.[a:0][m:0][p:00][r:i][v:p]",
                                        "try @h", "ldint " + std::to_string(n), "callmtd Down", "return",
                                        "catch @h", "@h:", "exc 0", "ldvptr 0", "callstd probe_exc", "delexc", "ret"};
    };
    for (int extra : {0, 1}) {
        Script s;
        ASSERT_TRUE(s.load({}, code(kMaxCallDepth - 3 + extra)));
        EXPECT_EQ(s.run("Main"), "");
        if (extra == 0) {
            EXPECT_EQ(s.result(), "(int) " + std::to_string(kMaxCallDepth - 3));
            EXPECT_EQ(s.joined(), "");
        } else {
            EXPECT_EQ(s.joined(), "exc Call depth limit exceeded.|Down/callmtd");
        }
        // Both outcomes must leave no values and no call depth behind, or later runs on the same
        // stack would start with less room.
        EXPECT_EQ(s.stack()->count, 0);
        EXPECT_EQ(s.stack()->depth, 0);
    }
}

TEST(InterpErrors, CodeThatWouldLeaveItsMethodIsRefused) {
    run_programs({
        {"no ret at the end", {},
         concat({{"method NoRet.[a:0][m:0][p:00][r:v][v:]", "ldint 1",
                  "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd NoRet"}), {"ret"}}),
         "exc Invalid code in method NoRet (line 1): the method does not end with ret|NoRet/ldint"},
        // The refusal is the refused method's own error: its trace names it.
        {"a store of a number into a string slot", {},
         concat({{"method Bad.[a:0][m:0][p:00][r:v][v:s]", "ldint 1", "stvint 0", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd Bad", "callmtd Bad"}), {"ret"}}),
         "exc Invalid code in method Bad (line 2): string slot used as a value of another type|Bad/ldint"},
        {"inc of a string slot", {},
         concat({{"method Bad.[a:0][m:0][p:00][r:v][v:s]", "inc 0", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd Bad"}), {"ret"}}),
         "exc Invalid code in method Bad (line 1): string slot used as a value of another type|Bad/inc_0"},
        {"reads of a string slot as an int and a pointer: the string's record", {},
         {"method Main.[a:0][m:0][p:00][r:v][v:s]", "ldstr \"ab\"", "stvstr 0",
          "ldvint 0", "ldint 0", "bne", "callstd probe", "ldvptr 0", "ldvint 0", "beq", "callstd probe", "ret"},
         "(bool) true; (bool) true"},
    });
}

TEST(InterpErrors, TheFenceReportsWhatFailsBeforeTheMethodRuns) {
    if (!qob::test::kBoxesOnStderr) GTEST_SKIP() << "reads the report from standard error";
    Script s;
    ASSERT_TRUE(s.load({}, {"method Takes.[a:0][m:0][p:01][r:v][v:i]", "ldstr \"ran\"", "callstd probe", "ret"}, true));
    push_string(s.stack(), u"not an int", 10);
    Instruction* m = s.method("Takes");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(guarded_run_root(m, nullptr, s.stack()));
    std::string box = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.joined(), "");
    EXPECT_NE(box.find("Method Name       (Takes)\r\nMethod Line       (0)\r\nOp Codes          (method)"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("Exception Message;\r\nCannot convert 'string' to 'int'\r\n"), std::string::npos) << box;
    // The failed start must give back its call depth as well.
    EXPECT_EQ(s.stack()->depth, 0);
}
