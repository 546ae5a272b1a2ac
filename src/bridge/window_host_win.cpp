/*
 * Carries window messages into script methods. A window begins on init_wnd_proc, which at
 * WM_NCCREATE ties it to its script object and swaps in the procedure that serves it from then on.
 * That procedure reads the object back from the window, looks up WndProc or Paint in its class and
 * runs it on the calling thread's stack through run_script; where there is no object or method,
 * DefWindowProcW answers. All of this depends on g_host, so create_window_host has to run before
 * the first window is made.
 */
#include <windows.h>

#include <cstring>
#include <new>

#include "bridge/script_entry.h"
#include "bridge/thread_table.h"
#include "bridge/window_host.h"
#include "core/name_hash.h"
#include "host/runtime.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/member_access.h"
#include "interp/objects.h"
#include "interp/protected_run.h"
#include "interp/stack_ops.h"
#include "loader/linker.h"
#include "platform/platform.h"

namespace qob {

namespace {

// uxtheme's buffered paint, resolved at start-up.
using BeginBufferedPaintFn = HANDLE(WINAPI*)(HDC, const RECT*, int, void*, HDC*);
using EndBufferedPaintFn = HRESULT(WINAPI*)(HANDLE, BOOL);
using BufferedPaintSetAlphaFn = HRESULT(WINAPI*)(HANDLE, const RECT*, BYTE);
using DwmIsCompositionEnabledFn = HRESULT(WINAPI*)(BOOL*);

constexpr int kBufferTopDownDib = 2;   // BPBF_TOPDOWNDIB

// Hashed at compile time, so a message costs a lookup by number and no string work.
constexpr uint32_t kWndProcHash = name_hash("WndProc");
constexpr uint32_t kPaintHash = name_hash("Paint");

}  // namespace

struct WindowHost {
    // The stack for the windows of the main thread (the main stack). Every
    // message finds its stack through the thread table, which gives this one
    // on the main thread and a script thread's own stack on that thread.
    EvalStack* message_stack;
    int major_version;
    // Stays loaded as long as the host, because the function pointers below point into it.
    HMODULE theme;
    BeginBufferedPaintFn begin_buffered_paint;
    EndBufferedPaintFn end_buffered_paint;
    BufferedPaintSetAlphaFn buffered_paint_set_alpha;   // resolved, not used
    bool composition;
};

namespace {

WindowHost* g_host = nullptr;

// The window's script object; none once the host is torn down (the classes
// the object points at are gone with the Runtime).
void* object_of(HWND hwnd) {
    return g_host ? reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) : nullptr;
}

// An object starts with the pointer to its class. A null class yields no method, which sends the
// callers to DefWindowProcW.
Instruction* method_of_object(void* obj, uint32_t hash) {
    auto* cls = *static_cast<ClassDef**>(obj);
    return cls ? find_method(cls, hash) : nullptr;
}

// A field by name in the object's class chain (the member access by name).
MemberDef* field_by_name(void* obj, const char* name) { return find_field(class_of(obj), MemberName(name)); }

// Runs `method` on `obj` with the given 32-bit arguments in a root frame on
// the calling thread's stack; the int it returns, or 0. Nothing escapes.
LRESULT run_script(Instruction* method, void* obj, const uintptr_t* args, int n, bool want_result) {
    EvalStack* s = callback_stack();
    if (!s) return 0;
    // A message can arrive while script code on this thread is already running, with its values
    // below base, so the failure paths cut the stack back to exactly this count.
    int32_t base = s->count;
    qob_exception* e = nullptr;
    // The pushes run protected so that an exception from them is reported here and does not unwind
    // through the Windows frames that called the procedure.
    if (!run_protected(e, [&] {
            for (int i = 0; i < n; ++i) push_int(s, static_cast<int32_t>(args[i]));
        })) {
        s->count = base;
        report_entry_error(method, s, base, e);
        return 0;
    }
    bool returned = run_entry_method(method, obj, s);
    if (!returned || !want_result) {
        s->count = base;
        return 0;
    }
    return static_cast<LRESULT>(static_cast<intptr_t>(take_entry_result(method, s, base)));
}

// Once WndProc has run, its result is the answer to the message and no default handling follows; a
// script that wants it must call DefWindowProc itself.
LRESULT run_wndproc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    void* obj = object_of(hwnd);
    Instruction* m = obj ? method_of_object(obj, kWndProcHash) : nullptr;
    if (!m) return DefWindowProcW(hwnd, msg, w, l);
    uintptr_t args[3] = {msg, static_cast<uintptr_t>(w), static_cast<uintptr_t>(l)};
    return run_script(m, obj, args, 3, true);
}

void run_paint(Instruction* paint, void* obj, HDC dc) {
    uintptr_t arg = reinterpret_cast<uintptr_t>(dc);
    run_script(paint, obj, &arg, 1, false);
}

LRESULT CALLBACK std_wnd_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return run_wndproc(hwnd, msg, w, l); }

LRESULT CALLBACK paint_wnd_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_PAINT) return run_wndproc(hwnd, msg, w, l);
    void* obj = object_of(hwnd);
    Instruction* paint = obj ? method_of_object(obj, kPaintHash) : nullptr;
    // Decided before BeginPaint, since DefWindowProcW does its own BeginPaint and EndPaint and
    // needs the update region still intact.
    if (!paint) return DefWindowProcW(hwnd, msg, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    run_paint(paint, obj, dc);
    // Reached even when Paint fails, because run_script lets nothing escape. Without the
    // BeginPaint and EndPaint pair the region would stay invalid and WM_PAINT would keep coming.
    EndPaint(hwnd, &ps);
    return 0;
}

void paint_through_memory_dc(HWND hwnd, HDC dc, Instruction* paint, void* obj) {
    HDC mem = CreateCompatibleDC(dc);
    RECT r;
    GetWindowRect(hwnd, &r);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    // Made from dc, not mem: a new memory DC holds a 1 by 1 monochrome bitmap, and one compatible
    // with it would be monochrome too. The size is that of the whole window, which covers the
    // client area; a window from (100, 50) to (500, 350) gets 400 by 300.
    HBITMAP bmp = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(mem, bmp);
    run_paint(paint, obj, mem);
    BitBlt(dc, 0, 0, width, height, mem, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is selected into a DC, so the original goes back first.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
}

LRESULT CALLBACK ext_wnd_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_PAINT) return run_wndproc(hwnd, msg, w, l);
    void* obj = object_of(hwnd);
    Instruction* paint = obj ? method_of_object(obj, kPaintHash) : nullptr;
    if (!paint) return DefWindowProcW(hwnd, msg, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    WindowHost* h = g_host;
    if (h && h->composition && h->begin_buffered_paint && h->end_buffered_paint) {
        HDC buffer = nullptr;
        HANDLE pb = h->begin_buffered_paint(dc, &ps.rcPaint, kBufferTopDownDib, nullptr, &buffer);
        if (pb) {
            if (buffer) run_paint(paint, obj, buffer);
            // TRUE copies the buffer to the window's DC before it is released.
            h->end_buffered_paint(pb, TRUE);
        }
    } else {
        // No compositor, or a theme module without buffered paint.
        paint_through_memory_dc(hwnd, dc, paint, obj);
    }
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT CALLBACK init_wnd_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // Windows may send messages such as WM_GETMINMAXINFO before WM_NCCREATE; no object is known
    // yet, so they get the default handling.
    if (msg != WM_NCCREATE || !l) return DefWindowProcW(hwnd, msg, w, l);
    void* obj = reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams;
    if (!obj || !g_host) return DefWindowProcW(hwnd, msg, w, l);
    // Must come before proc is called below, which finds the object only through this slot.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(obj));
    // Both fields are checked before use: a class without them gets no
    // handle and paint style 0.
    if (MemberDef* f = field_by_name(obj, "FHandle")) {
        if (type_width(f->type) == 4) *reinterpret_cast<HWND*>(static_cast<char*>(obj) + f->address) = hwnd;
    }
    int style = 0;
    if (MemberDef* f = field_by_name(obj, "FPaintStyle")) {
        const unsigned char* p = static_cast<unsigned char*>(obj) + f->address;
        // The first byte is the low one on little-endian Windows, so a 4-byte field holding 2
        // gives 2, and so does one holding 258 (0x102).
        if (type_width(f->type) >= 1 && type_width(f->type) <= 4) style = p[0];   // its low byte
    }
    WNDPROC proc = style == 2 ? ext_wnd_proc : style == 1 ? paint_wnd_proc : std_wnd_proc;
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    // The new procedure only receives later messages, so WM_NCCREATE is handed on here. The
    // script's answer counts: 0, also the result of a failed run, makes the window creation fail.
    return proc(hwnd, msg, w, l);
}

}  // namespace

WindowHost* create_window_host() {
    // Value-initialised, so whatever a later step cannot resolve stays null and composition stays
    // false, which selects the memory DC path.
    auto* h = new (std::nothrow) WindowHost{};
    if (!h) return nullptr;
    h->major_version = platform::os_version().major;
    // Buffered paint and the compositor came with Windows Vista, version 6.
    if (h->major_version >= 6) {
        h->theme = LoadLibraryW(L"uxtheme.dll");
        if (h->theme) {
            h->begin_buffered_paint =
                reinterpret_cast<BeginBufferedPaintFn>(reinterpret_cast<void*>(GetProcAddress(h->theme, "BeginBufferedPaint")));
            h->end_buffered_paint =
                reinterpret_cast<EndBufferedPaintFn>(reinterpret_cast<void*>(GetProcAddress(h->theme, "EndBufferedPaint")));
            h->buffered_paint_set_alpha = reinterpret_cast<BufferedPaintSetAlphaFn>(
                reinterpret_cast<void*>(GetProcAddress(h->theme, "BufferedPaintSetAlpha")));
            if (HMODULE dwm = LoadLibraryW(L"DWMAPI.DLL")) {
                auto enabled = reinterpret_cast<DwmIsCompositionEnabledFn>(
                    reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
                BOOL on = FALSE;
                if (enabled && SUCCEEDED(enabled(&on))) h->composition = on != FALSE;
                // Asked just once, so the module can go at once, unlike uxtheme.
                FreeLibrary(dwm);
            }
        }
    }
    Runtime* rt = Runtime::current;
    h->message_stack = rt ? rt->main_stack : nullptr;
    g_host = h;
    return h;
}

void destroy_window_host(WindowHost* h) {
    if (!h) return;
    // Cleared before the module and the host are freed: windows that outlive the host keep their
    // procedures, and these then find no object and fall back to DefWindowProcW.
    if (g_host == h) g_host = nullptr;
    if (h->theme) FreeLibrary(h->theme);
    delete h;
}

void* window_procedure(const char* name) {
    if (std::strcmp(name, "InitWndProc") == 0) return reinterpret_cast<void*>(init_wnd_proc);
    if (std::strcmp(name, "StdWndProc") == 0) return reinterpret_cast<void*>(std_wnd_proc);
    if (std::strcmp(name, "ExtWndProc") == 0) return reinterpret_cast<void*>(ext_wnd_proc);
    if (std::strcmp(name, "DefWindowProc") == 0) return reinterpret_cast<void*>(DefWindowProcW);
    return nullptr;
}

bool window_host_composition() { return g_host && g_host->composition; }
// Takes effect with the next WM_PAINT of a style 2 window; without a host it does nothing.
void window_host_set_composition(bool on) {
    if (g_host) g_host->composition = on;
}

}  // namespace qob
