#include "host/entry.h"

#include <cstdio>
#include <cstdlib>

#include "host/environment.h"
#include "host/runtime.h"
#include "interp/execute.h"
#include "interp/stack_ops.h"
#include "platform/error_report.h"

namespace qob {

std::u16string package_path(const std::u16string& command_line) {
    return command_line.find(u".qob") != std::u16string::npos ? command_line : std::u16string();
}

namespace {
// With QOB_LOAD_TIMES set, the load's stopwatch goes to standard error to the
// microsecond, split by phase (offsets from the start of the load), for the
// benchmarks: the package's own LoadingTime has whole milliseconds only. The
// last figure is no mark but the part of the binding the system spent
// loading libraries.
void print_load_times(const Runtime& rt) {
    if (!std::getenv("QOB_LOAD_TIMES")) return;
    const Runtime::LoadTimes& t = rt.load_times;
    std::fprintf(stderr, "load_ms %.3f read %.3f inflated %.3f parsed %.3f bound %.3f linked %.3f libraries %.3f\n",
                 t.total, t.read, t.inflated, t.parsed, t.bound, t.linked, t.libraries);
    std::fflush(stderr);
}
}  // namespace

int run_process(const EntryArgs& args) {
    environment_initialize();
    int exit_code = 0;
    {
        Runtime rt;
        std::u16string cmd(args.command_line);
        rt.system.CmdLine->assign(cmd.data(), cmd.size());
        rt.system.CmdShow = args.show;
        bool loaded = rt.load(package_path(cmd));
        print_load_times(rt);
        if (!loaded) {
            exit_code = kLoadFailedExitCode;
        } else if (Instruction* main = rt.find_method_by_name("WinMain")) {
            EvalStack* s = rt.main_stack;
            push_pointer(s, args.instance);
            push_pointer(s, args.prev_instance);
            push_pointer(s, args.command_line);
            push_int(s, args.show);
            guarded_run_root(main, nullptr, s);
            if (s->count > 0 && s->cells[s->count - 1].tag == vt_int) exit_code = pop_int(s);
        }
    }
    environment_cleanup();
    return exit_code;
}

}  // namespace qob
