// The window procedure host: the native window procedures through which
// script objects own windows. A window class registered with "InitWndProc"
// binds each window to the script object given as its creation parameter;
// from then on the object's virtual WndProc gets the window's messages and
// its Paint draws it, directly (paint style 1) or double-buffered (style 2).
//
//   "InitWndProc"  until WM_NCCREATE: stores the object in GWL_USERDATA,
//                  sets its FHandle, picks the procedure by its FPaintStyle
//   "StdWndProc"   every message to WndProc
//   "ExtWndProc"   WM_PAINT double-buffered (buffered paint with the
//                  compositor, else a memory DC), the rest to WndProc
//   (internal)     WM_PAINT between BeginPaint and EndPaint, the rest to WndProc
//
// Windows-only (window_host_win.cpp); the host build has none of it and
// window_procedure gives null there.
#pragma once

namespace qob {

struct WindowHost;

// Host start-up and teardown, called by the Runtime's constructor and
// destructor.
WindowHost* create_window_host();
void destroy_window_host(WindowHost* host);

// The built-in procedure of that name ("InitWndProc", "StdWndProc",
// "ExtWndProc", "DefWindowProc"), or null.
void* window_procedure(const char* name);

// Whether the host found the compositor enabled at start-up (and so paints
// style 2 through buffered paint), and a switch for tests of both paths.
bool window_host_composition();
void window_host_set_composition(bool on);

}  // namespace qob
