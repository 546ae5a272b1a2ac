/*
 * Runs package text through the loader and gathers the loader's reports, together with extra
 * warnings, into one list of findings sorted by line. check_package_text sets up a Package that
 * reports to a Collector and asks catalogue_lookup about std functions, then parses, binds and
 * links it. Once the text has parsed, friendly_warnings walks the records left in the Package and
 * adds to the same Diagnostics.
 */
#include "format_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "loader/linker.h"
#include "loader/loader.h"
#include "loader/opcodes.h"

namespace qob::tools {

namespace {

class Collector : public LoadReports {
  public:
    explicit Collector(Diagnostics& d) : diag_(d) {}
    void report(const LoadReport& r) override {
        // A negative line becomes kNoLine, the largest size_t, so the final sort puts such
        // findings after those with a line.
        size_t line = r.line < 0 ? kNoLine : static_cast<size_t>(r.line);
        if (r.level == ReportLevel::ends_load) diag_.error(line, r.text);
        else diag_.warning(line, r.text);
    }

  private:
    Diagnostics& diag_;
};

std::string q(const char* s) { return std::string("'") + (s ? s : "") + "'"; }

// The text line of an instruction: its line number is counted after its
// mnemonic was read, one more when the mnemonic ended the line.
size_t line_of(const Instruction* in) {
    // With in->line at 12, a kind_none instruction gives 11 and one with an operand gives 12.
    const OpcodeInfo* op = opcode_info(in->opcode);
    int line = in->line - (op && op->kind == kind_none ? 1 : 0);
    return line < 0 ? kNoLine : static_cast<size_t>(line);
}

// What linking leaves unresolved, and what would run into trouble, from the
// records the loader made.
void friendly_warnings(const Package& p, Diagnostics& d) {
    std::map<std::string, const MethodDef*> by_name;
    for (const MethodDef* m : p.assembly.methods()) {
        // emplace keeps the earlier entry, so each later method of the same name gets its own
        // warning.
        auto [it, first] = by_name.emplace(m->name, m);
        if (!first)
            d.warning(static_cast<size_t>(m->line->line),
                      "method " + q(m->name) + " is defined twice; lookups by name find the first");
    }
    std::vector<std::string> procs;
    // Copied into strings and sorted, so that the binary search below compares names by content.
    for (const Package::PendingProc& pp : p.pending_procs) procs.emplace_back(pp.name);
    std::sort(procs.begin(), procs.end());
    const Instruction* header = nullptr;
    const Instruction* last = nullptr;
    // Judges the method just walked. It runs at each header for the method before it and once more
    // after the loop, since no header follows the last method.
    auto end_method = [&] {
        if (!header) return;
        if (!last)
            d.warning(static_cast<size_t>(header->line), "method " + q(method_of(header)->name) + " has no instructions");
        else if (!ends_method(last->opcode))
            d.warning(line_of(last),
                      "the method does not end with ret, return, abort or jmp; it is refused when it first runs");
    };
    for (const Instruction* in = p.assembly.first; in && in->opcode; in = in->next) {
        if (in->opcode == op_method) {
            end_method();
            // A header without a method record leaves header null, and end_method then passes over
            // the instructions up to the next header.
            header = method_of(in) ? in : nullptr;
            last = nullptr;
            continue;
        }
        last = in;
        const OpcodeInfo* op = opcode_info(in->opcode);
        if (op && op->kind == kind_method && !in->op.target && in->name)
            d.warning(static_cast<size_t>(in->line),
                      "no method " + q(in->name) + " is defined in the package; the call stays unresolved");
        if (in->opcode == op_libproc && in->name && !std::binary_search(procs.begin(), procs.end(), in->name))
            d.warning(static_cast<size_t>(in->line), "no proc " + q(in->name) + " is declared; the call has no target");
    }
    end_method();
    std::map<std::string, int> resources;
    // Warns just when the count reaches 2, so a third declaration of the name adds no further
    // warning.
    for (const ResourceDef* r : p.assembly.resources())
        if (++resources[r->name] == 2) d.warning(kNoLine, "resource " + q(r->name) + " is declared twice; lookups find the first");
}

}  // namespace

StdLookup catalogue_lookup(uint32_t hash) {
    // Built on the first call and then kept. Each entry is entered under the hash of its name, and
    // STD_HASH entries also under the hash they list; the search needs the sorted order.
    static const std::vector<uint32_t> known = [] {
        std::vector<uint32_t> v;
#define STD(group, name) v.push_back(name_hash(#name));
#define STD_HASH(group, hash, name) v.push_back(hash), v.push_back(name_hash(#name));
#include "lib/std_catalogue.def"
#undef STD
#undef STD_HASH
        std::sort(v.begin(), v.end());
        return v;
    }();
    return {std::binary_search(known.begin(), known.end(), hash), nullptr};
}

CheckedPackage check_package_text(std::string_view text) {
    CheckedPackage c;
    c.package = std::make_unique<Package>();
    Package& p = *c.package;
    Collector collector(c.diag);
    p.reports = &collector;
    p.find_std = &catalogue_lookup;
    p.keep_lines = true;
    p.want_notes = true;
    std::vector<char> buf(text.begin(), text.end());
    // As the Runtime loads: the text, then the constructors and the class
    // operands (procedures are not bound: the tools load no libraries).
    c.parsed = parse_package(p, buf);
    // Linking runs only when bind_constructors returns true. The warnings need only a parsed text,
    // so a package refused at this step still gets them.
    if (c.parsed && bind_constructors(p)) link_class_operands(p);
    if (c.parsed) friendly_warnings(p, c.diag);
    // The collector is a local of this function while the package lives on in the result, so the
    // pointer would dangle.
    p.reports = nullptr;
    // Stable, so that findings on the same line stay in the order they were made.
    std::stable_sort(c.diag.items.begin(), c.diag.items.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return c;
}

}  // namespace qob::tools
