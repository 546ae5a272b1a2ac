// The frame around a package run, shared by qob.exe and the Linux host: the
// environment, the Runtime, the package choice, WinMain and the exit code.
#pragma once
#include <string>

namespace qob {

struct EntryArgs {
    void* instance = nullptr;
    void* prev_instance = nullptr;
    const char16_t* command_line = u"";   // as the process received it, unchanged
    int show = 0;
};

// A command line containing ".qob" names the package file; otherwise the
// embedded package is used (empty path).
std::u16string package_path(const std::u16string& command_line);

// Runs the whole lifecycle and returns the process exit code.
int run_process(const EntryArgs& args);

}  // namespace qob
