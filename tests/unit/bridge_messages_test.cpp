// ShowMessage texts, the trace box and text, and the stopwatch.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "interp_support.h"

namespace qob {
namespace {

// The host's message boxes go to standard error, where these tests read them;
// under Wine the package tests read the real boxes through the watcher.
#if !defined(_WIN32)
TEST(Messages, ShowMessageTexts) {
    struct Case {
        std::vector<std::string> push;
        const char* shown;
    };
    const Case cases[] = {
        {{"ldint 1", "ldint 1", "beq"}, "True"},
        {{"ldint 1", "ldint 2", "beq"}, "False"},
        {{"ldint -5"}, "-5"},
        {{"lddbl 0.1"}, "0.1"},
        {{"lddbl 1e300"}, "1e+300"},
        {{"ldstr \"text\""}, "text"},
        {{"ldlong -9000000000"}, "-9000000000"},
        {{"ldint 0", "ldmtd Main"}, ""},   // no text for a method value; it is removed all the same
    };
    for (const Case& c : cases) {
        std::vector<std::string> code = {"method Main.[a:0][m:0][p:00][r:v][v:]"};
        code.insert(code.end(), c.push.begin(), c.push.end());
        code.push_back("callstd ShowMessage");
        code.push_back("ret");
        test::Script s;
        ASSERT_TRUE(s.load({}, code));
        EXPECT_EQ(s.run("Main"), std::string("[box]  | ") + c.shown + "\n") << c.push.back();
        EXPECT_EQ(s.stack()->count, 0) << c.push.back();
    }
}

TEST(Messages, ShowMessageOfAPointerIsUnsigned) {
    test::Script s;
    ASSERT_TRUE(s.load({}, {"method Main.[a:0][m:0][p:00][r:v][v:]", "ldint 0", "callstd ShowMessage", "ret"}));
    // The interpreter has no instruction that makes a pointer from a number,
    // so the cell is set up here: ShowMessage of a pointer with all bits set.
    EvalStack* st = s.stack();
    push_pointer(st, reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFFFFFFu)));
    testing::internal::CaptureStderr();
    reinterpret_cast<StdHandler>(s.method("Main")->next->next->ptr)(s.rt.root_frame);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[box]  | 4294967295\n");
    EXPECT_EQ(st->count, 0);
}

TEST(Messages, TraceBoxAndText) {
    test::Script s;
    ASSERT_TRUE(s.load({}, {"method Main.[a:0][m:0][p:00][r:v][v:]", "ldint 7", "ldstr \"x\"", "callmtd Traced",
                            "ret", "method Traced.[a:0][m:0][p:02][r:v][v:isb]", "ldint 5", "callstd trace",
                            "callstd trace_text", "callstd probe", "empty", "ret"}));
    std::string box = s.run("Main");
    const std::string dump =
        "\r\n{Traced} Local - {3} item(s);\r\n{a:0} : (int) 7\r\n{a:1} : (string) \"x\"\r\n{v:0} : (bool) false\r\n"
        "________________________________________________________\r\n\r\n"
        "Stack Values - Stack Entry Index {0} - {1} item(s);\r\n{0} : (int) 5\r\n"
        "________________________________________________________\r\n\r\n"
        "Call Stack;\r\n{Traced}\r\n{Main}\r\n";
    EXPECT_EQ(box, "[box] Trace | " + dump + "\n");
    ASSERT_EQ(s.out.size(), 1u);
    EXPECT_EQ(s.out[0], "(string) \"" + dump + "\"");
}

#endif

TEST(Messages, StopwatchAcrossSecondBoundaries) {
    // Readings over more than a second (so at least one second boundary lies
    // between two of them) agree with a monotonic clock to a few milliseconds.
    test::Script s;
    ASSERT_TRUE(s.load({}, {"method Start.[a:0][m:0][p:00][r:p][v:]", "callstd StartTimer", "return", "ret",
                            "method Read.[a:0][m:0][p:01][r:i][v:p]", "ldvptr 0", "callstd timer_read", "return",
                            "ret", "method Stop.[a:0][m:0][p:01][r:i][v:p]", "ldvptr 0", "callstd timer_stop",
                            "return", "ret"}));
    EvalStack* st = s.stack();
    auto t0 = std::chrono::steady_clock::now();
    guarded_run_root(s.method("Start"), nullptr, st);
    void* w = pop_pointer(st);
    int last = 0;
    for (int i = 0; i < 24; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        push_pointer(st, w);
        guarded_run_root(s.method(i == 23 ? "Stop" : "Read"), nullptr, st);
        int got = pop_int(st);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(got, last) << "reading " << i;
        EXPECT_NEAR(got, static_cast<double>(ms), 25.0) << "reading " << i;
        last = got;
    }
    EXPECT_GE(last, 1100);
}

}  // namespace
}  // namespace qob
