// qobdump: looks inside a compressed package.
//
//   qobdump file.qob              the package text (CR LF kept, closing NUL dropped)
//   qobdump --listing file.qob    methods with instruction numbers and jump labels
//   qobdump --stats file.qob      counts of units, classes, methods, instructions...
//   qobdump --layout file.qob     field offsets and sizes of every class and struct
//   qobdump --check file.qob      the checker's findings, as qobasm reports them
//   qobdump --opcodes             the opcode table: number, mnemonic, operand kind, meaning
//
// --stats, --layout and --check load the package with the runtime's own
// loader; --check exits 1 when the loader refuses the package.
//
// A damaged container or text is reported with a reason and exit code 1.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "container.h"
#include "files.h"
#include "format_check.h"
#include "listing.h"
#include "loader/opcodes.h"
#include "text_lines.h"

using namespace qob;
using namespace qob::tools;

namespace {

// The caller picks the stream: requested help goes to stdout with exit code 0, while a bad command
// line gets the same text on stderr with exit code 2.
void usage(FILE* f) {
    std::fputs("usage: qobdump [--listing | --stats | --layout | --check] file.qob\n"
               "       qobdump --opcodes\n",
               f);
}

// Writes by length, so the view needs no terminating NUL and zero bytes inside it do not cut the
// output short.
void write_out(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// Combines two views of the same package: source blocks and lines are counted from the raw text,
// the rest from the loaded structures. The bytes argument is the size of the inflated text,
// closing NUL included, not of the compressed file.
void print_stats(const Package& p, const std::vector<std::string_view>& lines, size_t bytes) {
    size_t classes = 0, structs = 0, sources = 0, callstd = 0;
    // The conditional yields the counter itself, so the increment lands on whichever of the two
    // was chosen.
    for (const ClassDef* c : p.classes) (c->is_struct ? structs : classes)++;
    // The whole line has to equal the marker; each match adds 1.
    for (std::string_view l : lines) sources += l == "[SOURCE]";
    // Holding std::string rather than the raw pointers makes names compare by content, so equal
    // names at different addresses count once.
    std::set<std::string> std_names;
    // The chain ends at a null link or at a record whose opcode is zero, whichever comes first.
    for (const Instruction* in = p.assembly.first; in && in->opcode; in = in->next)
        if (in->opcode == op_callstd) {
            // Counted before the name test, so a call without a name still shows in callstd but
            // not in std_names.
            ++callstd;
            if (in->name) std_names.insert(in->name);
        }
    size_t methods = p.assembly.methods().size();
    std::printf("units: %zu\n", p.units.size());
    std::printf("types: %zu\n", p.types.size());
    std::printf("classes: %zu\n", classes);
    std::printf("structs: %zu\n", structs);
    std::printf("enums: %zu\n", p.enums.size());
    std::printf("procs: %zu\n", p.pending_procs.size());
    std::printf("resources: %zu\n", p.assembly.resources().size());
    std::printf("sources: %zu\n", sources);
    std::printf("methods: %zu\n", methods);
    // One entry per method is taken off the total: a count of 120 with 5 methods prints 115.
    std::printf("instructions: %zu\n", p.assembly.instruction_count - methods);
    std::printf("callstd: %zu\n", callstd);
    std::printf("std_names: %zu\n", std_names.size());
    std::printf("lines: %zu\n", lines.size());
    std::printf("bytes: %zu\n", bytes);
}

void print_layout(const Package& p) {
    for (const ClassDef* c : p.classes) {
        std::printf("%s %s", c->is_struct ? "struct" : "class", c->name);
        if (c->base_class) std::printf(" : %s", c->base_class->name);
        if (c->internal_class) {
            // Internal classes get a heading only; skipping here keeps their size and field list
            // from being read.
            std::printf(" internal\n");
            continue;
        }
        std::printf(" size %d\n", c->size);
        for (int32_t i = 0; i < c->fields->Count; ++i) {
            auto* m = static_cast<const MemberDef*>(c->fields->Data[i]);
            // An array_length of -1 selects the object path: the size of the member's class if it
            // is linked, otherwise 0. Any other value multiplies the type width by the length,
            // with 0 taken as one element: width 4 gives 40 for length 10 and 4 for length 0.
            int64_t size = m->array_length == -1 ? (m->info && m->kind == member_object
                                                        ? static_cast<const ClassDef*>(m->info)->size
                                                        : 0)
                                                  : static_cast<int64_t>(type_width(m->type)) *
                                                        (m->array_length > 0 ? m->array_length : 1);
            std::printf("  %4d %-24s %c %lld\n", m->address, m->name, m->type, static_cast<long long>(size));
        }
    }
}

void print_opcodes() {
    for (const OpcodeInfo& op : kOpcodes) std::printf("%3d %-10s %2d  %s\n", op.number, op.mnemonic, op.kind, op.meaning);
}

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { text, listing, stats, layout, check, opcodes } mode = Mode::text;
    std::string path;
    // Options and the path may come in any order, and the last mode option wins: "--stats
    // --listing f" prints a listing. Help and errors end the run at once, ignoring later
    // arguments.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--listing") mode = Mode::listing;
        else if (a == "--stats") mode = Mode::stats;
        else if (a == "--layout") mode = Mode::layout;
        else if (a == "--check") mode = Mode::check;
        else if (a == "--opcodes") mode = Mode::opcodes;
        else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "qobdump: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        } else if (path.empty()) {
            path = a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    // Tested before the path, because the opcode table needs no file.
    if (mode == Mode::opcodes) {
        print_opcodes();
        return 0;
    }
    if (path.empty()) {
        usage(stderr);
        return 2;
    }

    std::string bytes, text, err;
    if (!read_file(path, bytes, err)) {
        std::fprintf(stderr, "qobdump: %s\n", err.c_str());
        return 1;
    }
    if (!inflate_package(bytes, text, err)) {
        std::fprintf(stderr, "qobdump: %s: %s\n", path.c_str(), err.c_str());
        return 1;
    }
    // These views own no characters, so text must stay alive and unchanged while lines is in use.
    std::vector<std::string_view> lines;
    size_t bad_line;
    if (!split_package_text(text, lines, err, bad_line)) {
        if (bad_line != kNoLine)
            std::fprintf(stderr, "qobdump: %s: line %zu: %s\n", path.c_str(), bad_line + 1, err.c_str());
        else
            std::fprintf(stderr, "qobdump: %s: %s\n", path.c_str(), err.c_str());
        return 1;
    }

    switch (mode) {
        case Mode::text:
            // Taking the substring of a view drops the last byte without copying the text.
            write_out(std::string_view(text).substr(0, text.size() - 1));
            return 0;
        case Mode::listing:
            std::printf("; listing of %s\n", path.c_str());
            write_out(make_listing(lines));
            return 0;
        case Mode::stats:
        case Mode::layout:
        case Mode::check: {
            CheckedPackage checked = check_package_text(text);
            // A reference into checked, valid only inside this block.
            const Diagnostics& diag = checked.diag;
            if (mode == Mode::stats) print_stats(*checked.package, lines, text.size());
            if (mode == Mode::layout) print_layout(*checked.package);
            if (mode != Mode::check) return 0;
            for (const auto& d : diag.items) {
                std::string where = path + (d.line == kNoLine ? "" : ":" + std::to_string(d.line + 1));
                std::printf("%s: %s: %s\n", where.c_str(), d.severity == Severity::error ? "error" : "warning",
                            d.message.c_str());
            }
            // Warnings alone still exit with 0.
            return diag.error_count() ? 1 : 0;
        }
    }
    return 0;
}
