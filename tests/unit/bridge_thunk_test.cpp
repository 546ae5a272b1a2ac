// Thunks: the generated code, calls in every convention, per-call state under
// nesting and threads, EntryPoint, the stacks of foreign threads, ThreadProc.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "bridge/code_buffer.h"
#include "bridge/thread_proc.h"
#include "bridge/thread_table.h"
#include "core/name_hash.h"
#include "interp_support.h"
#include "lib/std_registry.h"

namespace qob {
namespace {

using test::Script;

// EntryPoint(name, convention) from C++.
void* entry_point(Script& s, const char* name, int convention) {
    EvalStack* st = s.stack();
    push_string(st, name);
    push_int(st, convention);
    StdHandler h = reinterpret_cast<StdHandler>(StdRegistry::instance().find(name_hash("EntryPoint"))->handler);
    h(s.rt.root_frame);
    return pop_pointer(st);
}

// The MethodRef placeholders in generated code: ctx and the routine addresses
// vary, so they are compared as "any four bytes".
std::string hex_masked(const uint8_t* code, size_t n, const std::vector<size_t>& masked) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        bool m = false;
        for (size_t at : masked) m = m || (i >= at && i < at + 4);
        std::snprintf(b, sizeof b, "%02X", code[i]);
        out += (out.empty() ? "" : " ") + std::string(m ? "__" : b);
    }
    return out;
}

const std::vector<std::string> kCallbackMethods = {
    "method Rec3.[a:0][m:0][p:03][r:i][v:ppp]", "ldint 1", "return", "ret",
    "method Cdecl1.[a:0][m:0][p:01][r:v][v:i]", "ret",
    "method Mixed.[a:0][m:0][p:03][r:i][v:ild]",
    "ldvint 0", "callstd probe", "ldvlng 1", "callstd probe", "ldvdbl 2", "callstd probe",
    "ldint 42", "return", "ret",
    "method Ident.[a:0][m:0][p:01][r:i][v:i]", "ldvint 0", "return", "ret",
    "method RetBool.[a:0][m:0][p:01][r:b][v:i]", "ldvint 0", "ldint 0", "bgt", "return", "ret",
    "method RetString.[a:0][m:0][p:00][r:s][v:]", "ldstr \"x\"", "return", "ret",
    "method TakesBool.[a:0][m:0][p:01][r:i][v:b]", "ldint 0", "return", "ret",
    "method K::K.[a:1][m:0][p:00][r:v][v:]", "ret",
    "method K::Get.[a:1][m:0][p:01][r:i][v:i]", "ldthis", "callstd probe", "ldvint 0", "return", "ret",
};

TEST(Thunk, GeneratedCode) {
    Script s;
    ASSERT_TRUE(s.load({"class K object 0 System"}, kCallbackMethods));
    uint8_t code[kStagingBytes];
    MethodRef ref{s.method("Rec3"), nullptr, s.stack()};
    // StdCall (p, p, p) -> i: three push-int steps, the result step, ret 12.
    size_t n = generate_thunk(code, &ref, conv_stdcall);
    const char* want_std =
        "55 8B EC 83 EC 18 C7 45 E8 __ __ __ __ 8D 45 E8 89 45 FC FF 75 FC B8 __ __ __ __ FF D0 59 "
        "FF 75 08 FF 75 FC B8 __ __ __ __ FF D0 83 C4 08 "
        "FF 75 0C FF 75 FC B8 __ __ __ __ FF D0 83 C4 08 "
        "FF 75 10 FF 75 FC B8 __ __ __ __ FF D0 83 C4 08 "
        "FF 75 FC B8 __ __ __ __ FF D0 59 FF 75 FC B8 __ __ __ __ FF D0 8B E5 5D C2 0C 00";
    EXPECT_EQ(hex_masked(code, n, {9, 23, 37, 53, 69, 82, 93}), want_std);
    // The same method as Cdecl ends with a plain ret.
    n = generate_thunk(code, &ref, conv_cdecl);
    ASSERT_GT(n, 4u);
    EXPECT_EQ(hex_masked(code + n - 4, 4, {}), "8B E5 5D C3");
    // ThisCall keeps ecx and hands it to set_this; a method without result has
    // no result step.
    MethodRef get{s.method("K::Get"), nullptr, s.stack()};
    n = generate_thunk(code, &get, conv_thiscall);
    EXPECT_EQ(hex_masked(code, 7, {}), "55 8B EC 83 EC 18 51");
    MethodRef v{s.method("Cdecl1"), nullptr, s.stack()};
    n = generate_thunk(code, &v, conv_stdcall);
    EXPECT_EQ(hex_masked(code + n - 16, 16, {4}), "FF 75 FC B8 __ __ __ __ FF D0 8B E5 5D C2 04 00");
    // Beyond the generated form.
    MethodRef b{s.method("TakesBool"), nullptr, s.stack()};
    EXPECT_EQ(generate_thunk(code, &b, conv_stdcall), 0u) << "a b parameter";
    EXPECT_EQ(generate_thunk(code, &ref, 3), 0u) << "convention 3";
}

TEST(Thunk, CallsInEveryConvention) {
    Script s;
    ASSERT_TRUE(s.load({"class K object 0 System"}, kCallbackMethods));
    // A long and a double come as two words each, the low word first.
    auto mixed = reinterpret_cast<int(__attribute__((stdcall))*)(int, int64_t, double)>(
        entry_point(s, "Mixed", conv_stdcall));
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed(-7, 0x123456789LL, 2.5), 42);
    EXPECT_EQ(s.joined(), "(int) -7; (long) 4886718345; (double) 2.5");
    s.out.clear();

    auto ident = reinterpret_cast<int (*)(int)>(entry_point(s, "Ident", conv_cdecl));
    EXPECT_EQ(ident(123), 123);

    // ThisCall: `this` from ecx.
    auto get = reinterpret_cast<int(__attribute__((thiscall))*)(void*, int)>(entry_point(s, "K::Get", conv_thiscall));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get(reinterpret_cast<void*>(0x4000), 9), 9);
    EXPECT_EQ(s.joined(), "(pointer) 16384");

    // Int-like results other than i, n, p come back too; a result that is not
    // passed back does not stay on the stack.
    auto ret_bool = reinterpret_cast<int(__attribute__((stdcall))*)(int)>(entry_point(s, "RetBool", conv_stdcall));
    EXPECT_EQ(ret_bool(5), 1);
    EXPECT_EQ(ret_bool(-5), 0);
    auto ret_string = reinterpret_cast<void(__attribute__((stdcall))*)()>(entry_point(s, "RetString", conv_stdcall));
    for (int i = 0; i < 3000; ++i) ret_string();   // more than the 2048 cells
    EXPECT_EQ(s.stack()->count, 0);
}

TEST(Thunk, ErrorsStopAtTheBoundary) {
    // A script error inside the callback, in its result, while its
    // arguments are pushed, or around the method (its root frame, its code
    // when it first runs) is reported and the thunk returns 0; nothing
    // unwinds into the native caller and the stack and the call depth are
    // left as they were.
    test::Script s;
    ASSERT_TRUE(s.load({}, {"method Fails.[a:0][m:0][p:01][r:i][v:i]", "ldint 1", "ldint 0", "div", "return", "ret",
                            "method BadResult.[a:0][m:0][p:01][r:i][v:i]", "ldstr \"x\"", "return", "ret",
                            "method Two.[a:0][m:0][p:02][r:i][v:ii]", "ldint 9", "return", "ret",
                            "method Broken.[a:0][m:0][p:01][r:i][v:is]", "ldint 1", "stvint 1", "ldint 5", "return",
                            "ret"},
                       // The reports are read on the host only (standard error);
                       // on Windows they would be real message boxes.
#if defined(_WIN32)
                       false));
#else
                       true));
#endif
    using Fn = int(__attribute__((stdcall))*)(int);
    auto fails = reinterpret_cast<Fn>(entry_point(s, "Fails", conv_stdcall));
    auto bad = reinterpret_cast<Fn>(entry_point(s, "BadResult", conv_stdcall));
    auto two = reinterpret_cast<int(__attribute__((stdcall))*)(int, int)>(entry_point(s, "Two", conv_stdcall));
    auto broken = reinterpret_cast<Fn>(entry_point(s, "Broken", conv_stdcall));
    struct Case {
        const char* name;
        std::function<int()> call;
        int32_t stack_count;
        int32_t depth;
        const char* reported;
    };
    const Case cases[] = {
        {"error in the method", [&] { return fails(1); }, 0, 0, "Division by zero."},
        {"result not an int", [&] { return bad(1); }, 0, 0, "Cannot convert 'string' to 'int'"},
        {"stack full while pushing the arguments", [&] { return two(1, 2); }, kStackCells - 1, 0,
         "Evaluation stack overflow."},
        {"no call depth left for the root frame", [&] { return two(1, 2); }, 3, kMaxCallDepth,
         "Call depth limit exceeded."},
        {"code rejected when it first runs", [&] { return broken(1); }, 2, 0, "string slot used as a value"},
    };
    for (const Case& c : cases) {
        s.stack()->count = c.stack_count;
        s.stack()->depth = c.depth;
        testing::internal::CaptureStderr();
        int r = c.call();
        std::string boxes = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, 0) << c.name;
        EXPECT_EQ(s.stack()->count, c.stack_count) << c.name;
        EXPECT_EQ(s.stack()->depth, c.depth) << c.name;
#if !defined(_WIN32)
        EXPECT_NE(boxes.find(c.reported), std::string::npos) << c.name << ": " << boxes;
#endif
    }
    s.stack()->count = 0;
    s.stack()->depth = 0;
}

TEST(Thunk, EntryPointNames) {
    Script s;
    std::vector<std::string> code = kCallbackMethods;
    auto wide = [&](const char* name, int n, char letter) {
        char head[128];
        std::snprintf(head, sizeof head, "method %s.[a:0][m:0][p:%02X][r:i][v:%s]", name, n,
                      std::string(static_cast<size_t>(n), letter).c_str());
        code.insert(code.end(), {head, "ldint 0", "return", "ret"});
    };
    wide("Params28", 28, 'i');
    wide("Params29", 29, 'i');
    wide("Doubles15", 15, 'd');
    wide("Doubles16", 16, 'd');
    ASSERT_TRUE(s.load({"class K object 0 System"}, code));
    void* a = entry_point(s, "Ident", conv_stdcall);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(entry_point(s, "Ident", conv_cdecl), a) << "the first request fixes the convention";
    EXPECT_EQ(entry_point(s, "NoSuchMethod", conv_stdcall), nullptr);
    EXPECT_EQ(entry_point(s, "TakesBool", conv_stdcall), nullptr);
    EXPECT_EQ(entry_point(s, "Mixed", 7), nullptr);
    // The limits of the generated form: the 512-byte staging buffer holds the
    // code for 28 four-byte parameters but not 29 (16 bytes each), and
    // arguments are addressed with signed 8-bit displacements, which reach 15
    // eight-byte parameters ([ebp+120] and [ebp+124]) but not 16.
    EXPECT_NE(entry_point(s, "Params28", conv_stdcall), nullptr);
    EXPECT_EQ(entry_point(s, "Params29", conv_stdcall), nullptr);
    EXPECT_NE(entry_point(s, "Doubles15", conv_stdcall), nullptr);
    EXPECT_EQ(entry_point(s, "Doubles16", conv_stdcall), nullptr);
    EXPECT_EQ(entry_point(s, "ThreadProc", 0), reinterpret_cast<void*>(qob_thread_proc));
#if defined(_WIN32)
    EXPECT_EQ(entry_point(s, "DefWindowProc", 0), reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"),
                                                                                          "DefWindowProcW")));
    EXPECT_NE(entry_point(s, "InitWndProc", 0), nullptr);
#else
    EXPECT_EQ(entry_point(s, "DefWindowProc", 0), nullptr) << "no windows on the host";
#endif
    // Thunks are packed into the buffer's pages.
    const CodeBuffer* cb = s.rt.assembly.code;
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->thunks()->Count, 3);
    EXPECT_EQ(cb->pages()->Count, 1);
}

// A native procedure that calls a thunk back: stdcall (fn, self, n) calls fn
// as ThisCall on `self` with n.
__attribute__((stdcall)) int call_this(int(__attribute__((thiscall)) * fn)(void*, int), void* self, int n) {
    return fn(self, n);
}

TEST(Thunk, NestedCallsKeepTheirOwnThisAndStack) {
    Script s;
    // K::Nest(n): probe this; if n > 0, call itself through native code with
    // another this and n - 1; probe this again; return n + the inner result.
    ASSERT_TRUE(s.load({"class K object 0 System", "proc CallThis i ppi asm stdcall"},
                       {
                           "method K::K.[a:1][m:0][p:00][r:v][v:]", "ret",
                           "method K::Nest.[a:1][m:0][p:01][r:i][v:ii]",
                           "ldthis", "callstd probe",
                           "ldint 0", "stvint 1",
                           "ldvint 0", "ldint 0", "bgt", "cmp @done",
                           "ldstr \"K::Nest\"", "ldint 2", "callstd EntryPoint",
                           "ldint 0x7000", "ldvint 0", "ldint 1", "sub",
                           "libproc CallThis", "stvint 1",
                           "@done:",
                           "ldthis", "callstd probe",
                           "ldvint 0", "ldvint 1", "add", "return", "ret",
                       }));
    s.rt.natives.find_proc(name_hash("CallThis"))->proc = reinterpret_cast<void*>(call_this);
    auto nest = reinterpret_cast<int(__attribute__((thiscall))*)(void*, int)>(entry_point(s, "K::Nest", conv_thiscall));
    ASSERT_NE(nest, nullptr);
    EXPECT_EQ(nest(reinterpret_cast<void*>(0x5000), 2), 3);
    // Outer this, the inner calls' this (both 0x7000), then the outer again.
    EXPECT_EQ(s.joined(), "(pointer) 20480; (pointer) 28672; (pointer) 28672; (pointer) 28672; (pointer) 28672; "
                          "(pointer) 20480");
    EXPECT_EQ(s.stack()->count, 0);
}

TEST(Thunk, ForeignThreadsGetTheirOwnStack) {
    Script s;
    ASSERT_TRUE(s.load({}, {
                               "method Ident.[a:0][m:0][p:01][r:i][v:i]", "ldvint 0", "return", "ret",
                           }));
    auto ident = reinterpret_cast<int(__attribute__((stdcall))*)(int)>(entry_point(s, "Ident", conv_stdcall));
    ASSERT_NE(ident, nullptr);
    ASSERT_EQ(s.rt.threads->size(), 1u);
    // Two threads call the same thunk at the same time, a main-thread call in
    // between; every result is its own argument.
    std::atomic<int> wrong{0};
    std::atomic<int> seen_entries{0};
    auto worker = [&](int base) {
        for (int i = 0; i < 2000; ++i)
            if (ident(base + i) != base + i) ++wrong;
        seen_entries.store(static_cast<int>(s.rt.threads->size()));
    };
    std::thread t1(worker, 100000), t2(worker, 200000);
    for (int i = 0; i < 2000; ++i)
        if (ident(i) != i) ++wrong;
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(seen_entries.load(), 2);
    EXPECT_EQ(s.stack()->count, 0) << "nothing of the threads' calls on the main stack";
    // Ended threads leave the table. Their stacks go when the thread itself
    // ends, which the C++ runtime may report to join a moment earlier.
    for (int i = 0; i < 200 && s.rt.threads->size() != 1u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.rt.threads->size(), 1u);
}

#if defined(_WIN32)
// The same for a thread that the C++ runtime knows nothing of: its stack is
// released when the thread ends.
TEST(Thunk, ForeignWindowsThreadLeavesTheTable) {
    Script s;
    ASSERT_TRUE(s.load({}, {"method Ident.[a:0][m:0][p:01][r:i][v:p]", "ldint 5", "return", "ret"}));
    auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(entry_point(s, "Ident", conv_stdcall));
    ASSERT_NE(start, nullptr);
    HANDLE h = CreateThread(nullptr, 0, start, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    CloseHandle(h);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(s.rt.threads->size(), 1u);
}
#endif

TEST(Thunk, ThreadProcEntry) {
    Script s;
    ASSERT_TRUE(s.load({}, {
                               // The thread's exit code: the int the parameter points
                               // at, times two.
                               "method ThreadProc.[a:0][m:0][p:01][r:i][v:p]",
                               "ldvptr 0", "ldpint", "ldint 2", "mul", "return", "ret",
                           }));
    uint32_t code = 0;
    size_t during = 0;
    std::thread t([&] {
        int32_t value = 21;
        code = qob_thread_proc(&value);
        during = s.rt.threads->size();
    });
    t.join();
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(during, 1u) << "unregistered when the entry ends";
    EXPECT_EQ(s.stack()->count, 0);

    Script none;
    ASSERT_TRUE(none.load({}, {"method Other.[a:0][m:0][p:00][r:v][v:]", "ret"}));
    std::thread t2([&] { code = qob_thread_proc(nullptr); });
    t2.join();
    EXPECT_EQ(code, 0u) << "no ThreadProc method: exit code 0";
}

}  // namespace
}  // namespace qob
