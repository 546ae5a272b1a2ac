// The window procedure host on Windows: both double-buffered paths (buffered
// paint with the compositor, the memory DC without), and classes that lack
// FHandle and FPaintStyle.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <string>
#include <vector>

#include "bridge/window_host.h"
#include "interp_support.h"
#include "loader/linker.h"

namespace qob {
namespace {

const std::vector<std::string> kMetadata = {
    "proc FillRect i ppp user32.dll stdcall",
    "proc CreateSolidBrush p i gdi32.dll stdcall",
    "proc DeleteObject i p gdi32.dll stdcall",
    "proc WindowFromDC p p user32.dll stdcall",
    "class PInt object 1 System",
    "class Control object 0 System",
    "0 1 p pointer FHandle 0",
    "0 1 e byte FPaintStyle 0",
    "0 1 p pointer PaintWindow 0",
    "class Bare object 0 System",
    "0 1 i int Seen 0",
};

const std::vector<std::string> kCode = {
    "method Control::Control.[a:1][m:0][p:00][r:v][v:]", "ret",
    "method Bare::Bare.[a:1][m:0][p:00][r:v][v:]", "ret",
    // Paint fills (0, 0, 100, 100) with 0x00336699 and keeps the DC's window.
    "method Control::Paint.[a:1][m:1][p:01][r:v][v:ppp]",
    "ldvptr 0", "libproc WindowFromDC", "ldthis", "stpptr Control.PaintWindow",
    "ldint 4", "newobj PInt", "stvptr 1",
    "ldint 2", "ldint 100", "ldvptr 1", "callreal PInt.Write",
    "ldint 3", "ldint 100", "ldvptr 1", "callreal PInt.Write",
    "ldint 0x00336699", "libproc CreateSolidBrush", "stvptr 2",
    "ldvptr 0", "ldvptr 1", "ldvptr 2", "libproc FillRect", "empty",
    "ldvptr 2", "libproc DeleteObject", "empty",
    "ldvptr 1", "callreal PInt.Free", "ret",
    // Bare has neither field: it counts its messages.
    "method Bare::WndProc.[a:1][m:1][p:03][r:n][v:inn]",
    "ldthis", "ldpint Bare.Seen", "ldint 1", "add", "ldthis", "stpint Bare.Seen",
    "ldint 0", "return", "ret",
};

struct TestClass {
    TestClass() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = reinterpret_cast<WNDPROC>(window_procedure("InitWndProc"));
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QobBridgeUnit";
        RegisterClassExW(&wc);
    }
    ~TestClass() { UnregisterClassW(L"QobBridgeUnit", GetModuleHandleW(nullptr)); }
};

HWND open(void* obj) {
    return CreateWindowExW(0, L"QobBridgeUnit", L"unit", WS_POPUP | WS_VISIBLE, 0, 0, 120, 120, nullptr, nullptr,
                           GetModuleHandleW(nullptr), obj);
}

void* new_object(test::Script& s, const char* cls) {
    make_object(s.rt.find_class(cls), s.rt.root_frame);
    return pop_pointer(s.stack());
}

TEST(WindowHost, DoubleBufferedPathsDrawIntoABuffer) {
    test::Script s;
    ASSERT_TRUE(s.load(kMetadata, kCode));
    TestClass tc;
    bool found = window_host_composition();
    for (bool composition : {true, false}) {
        window_host_set_composition(composition);
        void* obj = new_object(s, "Control");
        auto* f = static_cast<unsigned char*>(obj);
        MemberDef* style = own_field(s.rt.find_class("Control"), "FPaintStyle");
        MemberDef* pw = own_field(s.rt.find_class("Control"), "PaintWindow");
        f[style->address] = 2;
        HWND h = open(obj);
        ASSERT_NE(h, nullptr);
        *reinterpret_cast<void**>(f + pw->address) = reinterpret_cast<void*>(1);
        UpdateWindow(h);
        EXPECT_EQ(*reinterpret_cast<void**>(f + pw->address), nullptr)
            << "Paint got the window's own DC (composition " << composition << ")";
        HDC dc = GetDC(h);
        EXPECT_EQ(GetPixel(dc, 50, 50), 0x00336699u) << "composition " << composition;
        ReleaseDC(h, dc);
        DestroyWindow(h);
        release_object(obj, nullptr);
    }
    window_host_set_composition(found);
    EXPECT_EQ(s.stack()->count, 0);
}

TEST(WindowHost, ClassesWithoutTheFields) {
    test::Script s;
    ASSERT_TRUE(s.load(kMetadata, kCode));
    TestClass tc;
    void* obj = new_object(s, "Bare");
    HWND h = open(obj);
    // No FHandle to set and no FPaintStyle to read: the standard procedure.
    // WndProc answers 0 to WM_NCCREATE, so the window is not created; the
    // object saw the message, and nothing was left on the stack.
    EXPECT_EQ(h, nullptr);
    EXPECT_GE(*reinterpret_cast<int32_t*>(static_cast<char*>(obj) + own_field(s.rt.find_class("Bare"), "Seen")->address),
              1);
    EXPECT_EQ(s.stack()->count, 0);
    release_object(obj, nullptr);
}

}  // namespace
}  // namespace qob
#endif
