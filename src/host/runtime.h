// Runtime: the one object that owns everything the loader creates, for the
// whole run. The entry point creates it, loads a package into it, runs the
// package's WinMain and destroys it; everything else reaches it through
// Runtime::current, which the constructor sets before it creates anything.
// What the loader makes of the text is its Package part (loader/package.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/system_records.h"
#include "interp/eval_stack.h"
#include "loader/native_table.h"
#include "loader/package.h"
#include "loader/records.h"

namespace qob {

class ThreadTable;
struct WindowHost;

class Runtime : public Package {
  public:
    static Runtime* current;

    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Loads the package at `path` (empty: the embedded "BIN" resource); false
    // when it failed, after the failure was reported.
    bool load(const std::u16string& path);
    // Loads already-inflated package text (tests and benchmarks). The text
    // must end with CR LF NUL; the reader writes into it.
    bool load_text(std::vector<char>&& text);
    // Loads a container's bytes (`shown`: the name its reports give it): at
    // least streaming_threshold bytes are inflated on a second thread while
    // they are parsed, fewer are inflated first.
    bool load_bytes(std::vector<uint8_t>&& bytes, const std::u16string& shown);
    // A thread costs more than it saves below 64 KiB; the loader fuzzer
    // lowers this to drive the threaded path with small inputs.
    size_t streaming_threshold = 64 * 1024;

    // Runs the unit initialisers / finalisers (also used by tests).
    void run_unit_initializers();
    void run_unit_finalizers();

    // --- owned state, in the order of creation -----------------------------
    EvalStack* main_stack = nullptr;
    CallFrame* root_frame = nullptr;
    ThreadTable* threads = nullptr;
    // (the arena, the assembly and the tables are the Package's)
    NativeTable natives;
    bool& load_natives = natives.load_libraries;   // off only for the loader fuzzer
    void bind_procs(const std::vector<PendingProc>& procs);
    WindowHost* window_host = nullptr;
    CSystem system{};

    ClassDef* exception_class = nullptr;
    // The Exception constructor make_object does natively (null: none).
    Instruction* native_exception_constructor = nullptr;
    void* global = nullptr;
    ClassDef* global_class = nullptr;
    bool loaded = false;
    bool run_initializers = true;   // off only for the loader fuzzer

    // The last load's stopwatch in fractions of a millisecond (LoadingTime
    // holds the same span in whole milliseconds), split at the end of each
    // phase: the marks are offsets from the start, in order.
    struct LoadTimes {
        double read = 0;       // the compressed package in memory
        double inflated = 0;   // the text inflated (when streamed: as parsing ends)
        double parsed = 0;     // parsed
        double bound = 0;      // native procedures bound
        double linked = 0;     // constructors, class and procedure operands, Global
        double total = 0;      // unit initialisers run: the span of LoadingTime
        double libraries = 0;  // of the binding: the system loading the libraries (not a mark: a span)
    };
    LoadTimes load_times;

  private:
    void release_global();
    void link_procedures();
    bool create_global();
    bool finish_load();   // everything after parsing
    double mark() const;  // milliseconds since the load began
    double load_start_ = 0;
};

}  // namespace qob
