// The Linux host: `qob [package.qob] [arguments]`. The arguments are joined
// with spaces into the command line a Windows process would receive.
#include <cstring>
#include <string>

#include "core/rt_string.h"
#include "host/entry.h"

int main(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    std::u16string cmd(line.size(), u'\0');
    cmd.resize(qob::utf8_to_utf16(line.data(), line.size(), cmd.data()));
    qob::EntryArgs args;
    args.command_line = cmd.c_str();
    args.show = 1;
    return qob::run_process(args);
}
