// Package: what the loader makes of a package text, the declarations and the
// assembled code, and nothing of what runs it. The Runtime is a Package with
// the interpreter, the bridge and the library around it; the package tools
// (qobasm, qobdump) load into a Package of their own, so that they read the
// text with exactly the loader's reader, declarations, layout and operand
// rules and refuse exactly what the loader refuses.
//
// Everything the loader reports goes through `report`: a report says whether
// it ends the load (then `load_failed` is set, here and nowhere else), is an
// error the load goes on after, or is a note that only the tools show. Where
// the reports go is handed in (`reports`), as is the std function lookup
// (`find_std`) and where the manifest's values go (`manifest`).
#pragma once
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/arena.h"
#include "core/error_codes.h"
#include "core/rt_string.h"
#include "loader/assembly.h"
#include "loader/records.h"

namespace qob {

enum class ReportLevel : uint8_t {
    ends_load,   // the package is refused
    goes_on,     // reported; the load goes on
    note,        // accepted as it stands, but probably not what was meant (tools only)
};

struct LoadReport {
    int code;
    ReportLevel level;
    bool box_always;   // shown in a box whatever the reporting switch says
    int line;          // 0-based line of the package text; -1 for none
    const char* text;
};

class LoadReports {
  public:
    virtual ~LoadReports() = default;
    virtual void report(const LoadReport& r) = 0;
};

// What a callstd name binds to: whether the catalogue knows it, the handler
// (null when there is none yet) and, for a function whose arguments are all
// strings, its form that reads the first one where it lies (lib's
// StdSourceHandler) with its number of arguments.
struct StdLookup {
    bool known = false;
    void* handler = nullptr;
    void* source = nullptr;
    int source_args = 0;
};

class Package {
  public:
    Package() = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    ~Package();

    // Formats a report (printf-style) and hands it on; sets load_failed for
    // one that ends the load.
    void report(int code, ReportLevel level, int line, const char* format, ...) __attribute__((format(printf, 5, 6)));
    void report_box(int code, int line, const char* text);   // ends the load, shown whatever the switch says

    // Lookups: classes by NameHash (first declaration), types and
    // enumerations by exact name (first declaration), methods by the
    // NameHash of the qualified name (first header).
    ClassDef* find_class(uint32_t hash) const;
    ClassDef* find_class(const char* name) const;
    TypeDef* find_type(const char* name) const;
    EnumDef* find_enum(const char* name) const;
    int unit_id(const char* name);   // finds or adds
    Instruction* find_method_by_name(const char* qualified) const;
    Instruction* find_method_by_hash(uint32_t hash) const;
    void add_class(ClassDef* c);

    // The 0-based text line a class or member was declared on, when
    // `keep_lines` was set before reading; -1 otherwise.
    int line_of(const void* record) const;
    void note_line(const void* record, int line) {
        if (keep_lines) lines_.emplace(record, line);
    }

    // --- handed in -----------------------------------------------------------
    LoadReports* reports = nullptr;
    StdLookup (*find_std)(uint32_t hash) = nullptr;
    struct ManifestTargets {
        RtString** name = nullptr;
        RtString** title = nullptr;
        RtString** company = nullptr;
        RtString** version = nullptr;
        double* date = nullptr;
        // The zone rules that turn a manifest date with a zone into local
        // time; without them such a date stays in UTC.
        int (*zone_offset)(int64_t utc_seconds) = nullptr;
    } manifest;
    bool keep_lines = false;   // remember declaration lines (the tools' reports)
    bool want_notes = false;   // look for what is worth a note (the tools)
    // Called once the [METADATA] section has been read (the Runtime binds
    // the procedures on another thread from there while the code is assembled).
    std::function<void()> on_declarations_read;

    // --- what the loader makes ----------------------------------------------
    Arena arena;         // records, names and literals of the package
    Assembly assembly;   // instructions, methods, resources
    std::vector<ClassDef*> classes;
    std::vector<UnitDef*> units;
    std::vector<EnumDef*> enums;
    std::vector<TypeDef*> types;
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
    bool load_failed = false;   // a report that ends the load was made

  protected:
    void release_records();   // the lists inside the records

  private:
    std::unordered_map<uint32_t, ClassDef*> class_index_;   // the first declaration of each hash
    std::unordered_map<const void*, int> lines_;
};

}  // namespace qob
