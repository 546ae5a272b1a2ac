// Script exceptions: where an exception raised natively or thrown ends up,
// what its stack trace describes, nested handlers, empty handlers that leave
// it pending, leftovers released after a call, and the uncaught case.
#include <gtest/gtest.h>

#include "interp_support.h"

using namespace qob;
using qob::test::concat;
using qob::test::guarded;
using qob::test::run_programs;
using qob::test::Script;

namespace {

// An exception class whose destructor says when it is released.
const std::vector<std::string> kMyErr = {"class MyErr Exception 0 System", "0 1 i int code 0"};
// The constructor hands its string to the Exception constructor, which is how "boom" becomes the
// message. The destructor's probe puts the moment of release into the expected output, so a leak
// or a release at the wrong time changes the result.
const std::vector<std::string> kMyErrCode = {
    "method MyErr::MyErr.[a:1][m:0][p:01][r:v][v:s]", "ldvstr 0", "create Exception", "ret",
    "method MyErr::~MyErr.[a:1][m:0][p:00][r:v][v:]", "ldstr \"released\"", "callstd probe", "ret",
};

}  // namespace

// Expected entries read "exc message|method/op". The part after the bar is empty when a native
// error is handled in the frame that raised it, and names the failing method and instruction when
// it came from a callee. A `throw` fills it in either case.
TEST(Exceptions, DeliveredToTheNearestOpenTry) {
    // Delivery closes the try that receives the error. In the nested case the division goes to
    // @inner, whose handler falls through to @after_inner; storing "x" in a pointer slot then
    // fails and reaches @outer, since the inner try is no longer open. `catch` ends a try normally
    // and jumps past the handler. In the last program the fifth `try` itself raises, so the error
    // lands in @h4, the innermost try that did open, and not in @h5.
    run_programs({
        {"same frame: no stack trace", {},
         concat({{"method Main.[a:0][m:0][p:00][r:v][v:p]"}, guarded({"ldint 7", "ldint 0", "div"}), {"ret"}}),
         "exc Division by zero.|"},
        {"raised in a callee: the trace describes the callee", {},
         concat({{"method B.[a:0][m:0][p:00][r:v][v:i]", "ldstr \"x\"", "stvint 0", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd B", "ldstr \"not reached\"", "callstd probe"}), {"ret"}}),
         "exc Cannot convert 'string' to 'int'|B/stvint"},
        {"two levels down: the middle frame ends without continuing", {},
         concat({{"method L2.[a:0][m:0][p:00][r:v][v:]", "ldint 1", "ldint 0", "rem", "ret",
                  "method L1.[a:0][m:0][p:00][r:v][v:]", "callmtd L2", "ldstr \"L1 continued\"", "callstd probe",
                  "ret", "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd L1"}), {"ret"}}),
         "exc Division by zero.|L2/rem"},
        {"throw builds the trace even when handled in place", kMyErr,
         concat({kMyErrCode, {"method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"ldstr \"boom\"", "throw MyErr"}), {"ret"}}),
         "exc boom|Main/throw; (string) \"released\""},
        {"throw passes up through frames without try", kMyErr,
         concat({kMyErrCode,
                 {"method T2.[a:0][m:0][p:00][r:v][v:]", "ldstr \"up\"", "throw MyErr", "ret",
                  "method T1.[a:0][m:0][p:00][r:v][v:]", "callmtd T2", "ldstr \"T1 continued\"", "callstd probe",
                  "ret", "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd T1"}), {"ret"}}),
         "exc up|T2/throw; (string) \"released\""},
        {"nested try blocks", {},
         {"method Main.[a:0][m:0][p:00][r:v][v:pp]",
          "try @outer", "try @inner", "ldint 1", "ldint 0", "div", "catch @after_inner",
          "@inner:", "exc 0", "ldvptr 0", "callstd probe_exc", "delexc",
          "@after_inner:", "ldstr \"x\"", "stvptr 1", "catch @end",
          "@outer:", "exc 1", "ldvptr 1", "callstd probe_exc", "delexc",
          "@end:", "ldstr \"end\"", "callstd probe", "ret"},
         "exc Division by zero.|; exc Cannot convert 'string' to 'pointer'|; (string) \"end\""},
        {"an error inside a handler goes to the outer try", {},
         {"method Main.[a:0][m:0][p:00][r:v][v:pp]",
          "try @outer", "try @inner", "empty", "catch @end",
          "@inner:", "exc 0", "ldvptr 0", "callstd probe_exc", "delexc", "ldint 1", "ldint 0", "div",
          "catch @end",
          "@outer:", "exc 1", "ldvptr 1", "callstd probe_exc", "delexc",
          "@end:", "ret"},
         "exc Evaluation stack underflow.|; exc Division by zero.|"},
        {"more than four open try blocks", {},
         {"method Main.[a:0][m:0][p:00][r:v][v:p]",
          "try @h1", "try @h2", "try @h3", "try @h4", "try @h5", "ret",
          "@h1:", "ret", "@h2:", "ret", "@h3:", "ret",
          "@h4:", "exc 0", "ldvptr 0", "callstd probe_exc", "delexc", "ret",
          "@h5:", "ret"},
         "exc Too many nested try blocks (at most 4).|"},
    });
}

TEST(Exceptions, HandlersAndLeftovers) {
    // Catcher takes the exception but never deletes it, so its release falls between "handled" and
    // "back", when Catcher returns. In Mid, `try` and `catch` name the same label, so the error
    // path continues at @after without taking the exception. The addition runs, the probe prints
    // 3, and only then does the exception go on to Main, still with Thrower/throw as its trace. In
    // the last program the guard has already taken the exception, so the second `exc` stores a
    // null pointer.
    run_programs({
        {"a handler without delexc: released when the method returns", kMyErr,
         concat({kMyErrCode,
                 {"method Catcher.[a:0][m:0][p:00][r:v][v:p]",
                  "try @h", "ldstr \"m\"", "throw MyErr", "catch @end",
                  "@h:", "exc 0", "ldstr \"handled\"", "callstd probe",
                  "@end:", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:]",
                  "callmtd Catcher", "ldstr \"back\"", "callstd probe", "ret"}}),
         "(string) \"handled\"; (string) \"released\"; (string) \"back\""},
        {"an empty handler leaves the exception pending for the next call", kMyErr,
         concat({kMyErrCode,
                 {"method Thrower.[a:0][m:0][p:00][r:v][v:]", "ldstr \"again\"", "throw MyErr", "ret",
                  "method Noop.[a:0][m:0][p:00][r:v][v:]", "ret",
                  "method Mid.[a:0][m:0][p:00][r:v][v:]",
                  "try @after", "callmtd Thrower", "catch @after",
                  "@after:", "ldint 1", "ldint 2", "add",   // no call: the exception waits
                  "callstd probe",                          // completes, then delivers it to Main
                  "ldstr \"not reached\"", "callstd probe", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"callmtd Mid"}), {"ret"}}),
         "(int) 3; exc again|Thrower/throw; (string) \"released\""},
        {"exc takes the pending exception only once", {},
         concat({{"method Main.[a:0][m:0][p:00][r:v][v:pp]"},
                 guarded({"ldint 1", "ldint 0", "div"}),
                 {"exc 1", "ldvptr 1", "callstd probe", "ret"}}),
         "exc Division by zero.|; (pointer) 0"},
    });
}

// Every exception object ends released (the destructor's probe says so, and
// the leak check of the sanitizer build sees any that is not).
TEST(Exceptions, NoObjectOutlivesItsHolder) {
    const std::vector<std::string> bad_err = concat({kMyErr, {"class BadErr Exception 0 System"}});
    const std::vector<std::string> bad_err_code = concat(
        {kMyErrCode,
         {"method BadErr::BadErr.[a:1][m:0][p:01][r:v][v:s]", "ldstr \"from the constructor\"", "throw MyErr", "ret",
          "method BadErr::~BadErr.[a:1][m:0][p:00][r:v][v:]", "ldstr \"bad released\"", "callstd probe", "ret"}});
    run_programs({
        {"taken by exc in a root frame and never released", kMyErr,
         concat({kMyErrCode,
                 {"method Main.[a:0][m:0][p:00][r:v][v:p]",
                  "try @h", "ldstr \"root\"", "throw MyErr", "catch @end",
                  "@h:", "exc 0", "ldstr \"handled\"", "callstd probe",
                  "@end:", "ret"}}),
         "(string) \"handled\"; (string) \"released\""},
        {"a pending exception replaced by a second throw", kMyErr,
         concat({kMyErrCode,
                 {"method Main.[a:0][m:0][p:00][r:v][v:p]",
                  "try @a", "ldstr \"first\"", "throw MyErr", "catch @a",
                  "@a:",   // an empty handler: "first" stays pending
                  "try @h", "ldstr \"second\"", "throw MyErr", "catch @end",
                  "@h:", "exc 0", "ldvptr 0", "callstd probe_exc", "delexc",
                  "@end:", "ret"}}),
         "(string) \"released\"; exc second|Main/throw; (string) \"released\""},
        {"the thrown class's constructor throws: its exception travels", bad_err,
         concat({bad_err_code, {"method Main.[a:0][m:0][p:00][r:v][v:p]"},
                 guarded({"ldstr \"m\"", "throw BadErr"}), {"ret"}}),
         "(string) \"bad released\"; exc from the constructor|BadErr::BadErr/throw; (string) \"released\""},
        {"a handler that ends its method without exc", kMyErr,
         concat({kMyErrCode,
                 {"method Catcher.[a:0][m:0][p:00][r:v][v:]",
                  "try @h", "ldstr \"m\"", "throw MyErr", "catch @h",
                  "@h:", "ret",
                  "method Main.[a:0][m:0][p:00][r:v][v:]",
                  "callmtd Catcher", "ldstr \"back\"", "callstd probe", "ret"}}),
         "(string) \"released\"; (string) \"back\""},
        {"the same in a root frame", kMyErr,
         concat({kMyErrCode,
                 {"method Main.[a:0][m:0][p:00][r:v][v:i]",
                  "try @h", "ldstr \"m\"", "throw MyErr", "catch @h",
                  "@h:", "ldint 1", "stvint 0", "ret"}}),
         "(string) \"released\""},
    });
}

// An uncaught native error and an uncaught throw end differently. The native one is reported where
// it happened and ends only that method: L2 stops, yet L1 and Main continue after their calls. The
// thrown one ends each frame on its way up, so "T1 after" and "Main after" are not probed, and the
// report names Main at its `callmtd`, not T2 at the `throw`.
TEST(Exceptions, UncaughtReportsAndContinuation) {
    struct Case {
        const char* name;
        std::vector<std::string> code;
        // Asks for error reports when the script is loaded; with false the run must produce no box
        // at all.
        bool reporting;
        std::string probes;
        std::vector<std::string> in_box;   // substrings of the one message box, none when empty
    } cases[] = {
        {"a native error is reported in its method; the callers go on",
         {"method L2.[a:0][m:0][p:00][r:v][v:i]", "ldint 5", "ldint 0", "div", "ldstr \"L2 continued\"",
          "callstd probe", "ret",
          "method L1.[a:0][m:0][p:00][r:v][v:]", "callmtd L2", "ldstr \"L1 after\"", "callstd probe", "ret",
          "method Main.[a:0][m:0][p:00][r:v][v:]", "callmtd L1", "ldstr \"Main after\"", "callstd probe", "ret"},
         true,
         "(string) \"L1 after\"; (string) \"Main after\"",
         {"Method Name       (L2)", "Op Codes          (div)", "Call Stack;\r\n{L2}\r\n{L1}\r\n{Main}\r\n",
          "\r\nException Message;\r\nDivision by zero.\r\n"}},
        {"the same with reporting off shows nothing",
         {"method L1.[a:0][m:0][p:00][r:v][v:]", "ldint 5", "ldint 0", "div", "ret",
          "method Main.[a:0][m:0][p:00][r:v][v:]", "callmtd L1", "ldstr \"Main after\"", "callstd probe", "ret"},
         false, "(string) \"Main after\"", {}},
        {"a thrown exception passes up to the root frame, which reports it",
         {"method T2.[a:0][m:0][p:00][r:v][v:]", "ldstr \"thrown\"", "throw Exception", "ret",
          "method T1.[a:0][m:0][p:00][r:v][v:]", "callmtd T2", "ldstr \"T1 after\"", "callstd probe", "ret",
          "method Main.[a:0][m:0][p:00][r:v][v:]", "callmtd T1", "ldstr \"Main after\"", "callstd probe", "ret"},
         true, "", {"Method Name       (Main)", "Op Codes          (callmtd)", "Exception Message;\r\nthrown\r\n"}},
        {"a throw in a root frame without try",
         {"method Main.[a:0][m:0][p:00][r:v][v:]", "ldstr \"at root\"", "throw Exception", "ldstr \"after\"",
          "callstd probe", "ret"},
         true, "", {"Method Name       (Main)", "Op Codes          (throw)", "Exception Message;\r\nat root\r\n"}},
        {"an empty handler in a root frame: the next call reports it",
         {"method T.[a:0][m:0][p:00][r:v][v:]", "ldstr \"pending\"", "throw Exception", "ret",
          "method Noop.[a:0][m:0][p:00][r:v][v:]", "ret",
          "method Main.[a:0][m:0][p:00][r:v][v:]", "try @after", "callmtd T", "catch @after",
          "@after:", "ldstr \"after\"", "callstd probe", "ldstr \"not reached\"", "callstd probe", "ret"},
         true, "(string) \"after\"", {"Op Codes          (callstd)", "Exception Message;\r\npending\r\n"}},
    };
    for (const Case& c : cases) {
        Script s;
        // The box text can be checked only where boxes go to standard error. Elsewhere the script
        // is loaded with reporting off, so the test still checks which methods continue.
        bool reporting = c.reporting && qob::test::kBoxesOnStderr;
        ASSERT_TRUE(s.load({}, c.code, reporting)) << c.name;
        std::string boxes = s.run("Main");
        // The probes are compared in both modes, because whether an error is reported must not
        // change where execution resumes.
        EXPECT_EQ(s.joined(), c.probes) << c.name;
        if (!reporting) {
            EXPECT_EQ(boxes, "") << c.name;
            continue;
        }
        if (c.in_box.empty()) {
            EXPECT_EQ(boxes, "") << c.name;
            continue;
        }
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the output begins with the report's fixed heading.
        EXPECT_EQ(boxes.rfind("[box] Qob Runtime Error | \r\n[Qob Error]:Err <10>\r\nFatal Error !\r\nAssembly Info:\r\n", 0),
                  0u)
            << c.name << "\n" << boxes;
        // The search starts at 1 to skip the tag at position 0 that was just matched; another hit
        // would mean that the same error was reported again, for example once per frame.
        EXPECT_EQ(boxes.find("[box]", 1), std::string::npos) << c.name << ": one report only\n" << boxes;
        for (const std::string& part : c.in_box)
            EXPECT_NE(boxes.find(part), std::string::npos) << c.name << ": " << part << "\n" << boxes;
    }
}
