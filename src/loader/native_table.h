// NativeTable: the declared native procedures (ProcDefs, in binding order) and
// the libraries they come from (in loading order). Libraries are found first
// in the directory that was current when the Runtime was created, then by the
// system's own search.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loader/records.h"

namespace qob {

class NativeTable {
  public:
    NativeTable();
    ~NativeTable();
    NativeTable(const NativeTable&) = delete;
    NativeTable& operator=(const NativeTable&) = delete;

    // Binds a procedure; null when a non-late procedure has no entry point
    // (after the report). `library` "asm" means code supplied later by a script.
    ProcDef* bind(const char* library, const char* name, int return_type, const char* arg_letters, int convention,
                  bool late);
    LibDef* find_library(const char* name, bool late);
    ProcDef* find_proc(uint32_t hash) const;
    // Removes the library and every procedure bound to it; the count removed.
    int unload_library(const char* name);
    void release_all();

    const std::vector<ProcDef*>& procs() const { return procs_; }
    const std::vector<LibDef*>& libraries() const { return libs_; }

    // Argument bytes a cdecl caller removes for these letters.
    static int32_t cdecl_bytes(const char* letters);
    // Whether every letter is one the native call can pass.
    static bool letters_supported(const char* letters);

    bool load_libraries = true;   // when false, libraries get records without being loaded
    // Milliseconds spent in the system's library loading (looking for a
    // library, mapping and initialising it), for the loading stopwatch.
    double library_ms = 0;

  private:
    static void free_proc(ProcDef* p);
    std::vector<ProcDef*> procs_;
    std::vector<ProcDef*> retired_;   // unloaded, still referenced by linked instructions
    std::vector<LibDef*> libs_;
    std::u16string dir_;
};

}  // namespace qob
