// Runtime: the one object that owns everything the loader creates, for the
// whole run. The entry point creates it, loads a package into it, runs the
// package's WinMain and destroys it; everything else reaches it through
// Runtime::current, which the constructor sets before it creates anything.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/arena.h"
#include "host/system_records.h"
#include "interp/eval_stack.h"
#include "loader/assembly.h"
#include "loader/native_table.h"
#include "loader/records.h"

namespace qob {

class ThreadTable;
class WindowHost;

class Runtime {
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

    // Qualified-name method lookup (first match by NameHash) → header or null.
    Instruction* find_method_by_name(const char* qualified) const;
    Instruction* find_method_by_hash(uint32_t hash) const;
    ClassDef* find_class(uint32_t hash) const;
    ClassDef* find_class(const char* name) const;
    TypeDef* find_type(const char* name) const;
    EnumDef* find_enum(const char* name) const;
    int unit_id(const char* name);   // finds or adds

    // Runs the unit initialisers / finalisers (also used by tests).
    void run_unit_initializers();
    void run_unit_finalizers();

    // --- owned state, in the order of creation -----------------------------
    EvalStack* main_stack = nullptr;
    CallFrame* root_frame = nullptr;
    ThreadTable* threads = nullptr;
    Arena arena;                 // records, names and literals of the package
    Assembly assembly;           // instructions, methods, resources, code buffer
    std::vector<ClassDef*> classes;
    NativeTable natives;
    bool& load_natives = natives.load_libraries;   // off only for the loader fuzzer
    // Procedure declarations read from the text, bound after parsing.
    struct PendingProc {
        const char* library;
        const char* name;
        int return_type;
        const char* args;
        int convention;
        bool late;
    };
    std::vector<PendingProc> pending_procs;
    // Called once the [METADATA] section has been read (the loader binds the
    // procedures on another thread from there while the code is assembled).
    std::function<void(Runtime&)> on_declarations_read;
    void bind_procs(const std::vector<PendingProc>& procs);
    std::vector<UnitDef*> units;
    std::vector<EnumDef*> enums;
    std::vector<TypeDef*> types;
    WindowHost* window_host = nullptr;
    CSystem system{};

    ClassDef* exception_class = nullptr;
    void* global = nullptr;
    ClassDef* global_class = nullptr;
    bool loaded = false;
    bool load_failed = false;    // a loading error was reported while parsing
    bool run_initializers = true;   // off only for the loader fuzzer

    // First declaration per class hash (the class table is searched first-match).
    std::unordered_map<uint32_t, ClassDef*> class_index_;

  private:
    void release_global();
    bool finish_load();   // everything after parsing
};

}  // namespace qob
