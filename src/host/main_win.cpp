// Process entry of qob.exe: everything happens in run_process.
#include <windows.h>

#include <cstdio>

#include "host/entry.h"

namespace {

// A fault that nothing handled (a native call's faults are script errors; this
// is a fault of the runtime itself, or of native code running where no call
// guards it): one line on standard error naming it, then the system's own
// report and the end of the process.
LONG WINAPI report_unhandled(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info ? info->ExceptionRecord : nullptr;
    if (!r) return EXCEPTION_CONTINUE_SEARCH;
    char line[160];
    int n;
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
        n = std::snprintf(line, sizeof line, "qob: fatal: access violation %s 0x%08lX at 0x%08lX\n",
                          r->ExceptionInformation[0] == 1 ? "writing" : r->ExceptionInformation[0] == 8 ? "executing"
                                                                                                     : "reading",
                          static_cast<unsigned long>(r->ExceptionInformation[1]),
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(r->ExceptionAddress)));
    else
        n = std::snprintf(line, sizeof line, "qob: fatal: exception 0x%08lX at 0x%08lX\n",
                          static_cast<unsigned long>(r->ExceptionCode),
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(r->ExceptionAddress)));
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD w;
    if (n > 0 && h && h != INVALID_HANDLE_VALUE) WriteFile(h, line, static_cast<DWORD>(n), &w, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE prev, LPWSTR command_line, int show) {
    SetUnhandledExceptionFilter(report_unhandled);
    qob::EntryArgs args;
    args.instance = instance;
    args.prev_instance = prev;
    args.command_line = reinterpret_cast<const char16_t*>(command_line ? command_line : L"");
    args.show = show;
    return qob::run_process(args);
}
