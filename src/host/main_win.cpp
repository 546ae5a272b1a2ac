// Process entry of qob.exe: everything happens in run_process.
#include <windows.h>

#include "host/entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE prev, LPWSTR command_line, int show) {
    qob::EntryArgs args;
    args.instance = instance;
    args.prev_instance = prev;
    args.command_line = reinterpret_cast<const char16_t*>(command_line ? command_line : L"");
    args.show = show;
    return qob::run_process(args);
}
