// qobdump: looks inside a compressed package.
//
//   qobdump file.qob              the package text (CR LF kept, closing NUL dropped)
//   qobdump --listing file.qob    methods with instruction numbers and jump labels
//   qobdump --stats file.qob      counts of units, classes, methods, instructions...
//   qobdump --layout file.qob     field offsets and sizes of every class and struct
//   qobdump --check file.qob      the checker's findings, as qobasm reports them
//
// A damaged container or text is reported with a reason and exit code 1.
#include <cstdio>
#include <string>
#include <vector>

#include "container.h"
#include "files.h"
#include "listing.h"
#include "package_check.h"
#include "text_lines.h"

using namespace qob::tools;

namespace {

void usage(FILE* f) {
    std::fputs("usage: qobdump [--listing | --stats | --layout | --check] file.qob\n", f);
}

void write_out(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

void print_stats(const PackageFacts& f, size_t lines, size_t bytes) {
    size_t classes = 0, structs = 0;
    for (const auto& c : f.decl.classes) (c.is_struct ? structs : classes)++;
    std::printf("units: %zu\n", f.decl.units.size());
    std::printf("types: %zu\n", f.decl.types.size());
    std::printf("classes: %zu\n", classes);
    std::printf("structs: %zu\n", structs);
    std::printf("enums: %zu\n", f.decl.enums.size());
    std::printf("procs: %zu\n", f.decl.procs.size());
    std::printf("resources: %zu\n", f.resources);
    std::printf("sources: %zu\n", f.sources);
    std::printf("methods: %zu\n", f.methods);
    std::printf("instructions: %zu\n", f.instructions);
    std::printf("callstd: %zu\n", f.callstd);
    std::printf("std_names: %zu\n", f.std_names.size());
    std::printf("lines: %zu\n", lines);
    std::printf("bytes: %zu\n", bytes);
}

void print_layout(const Declarations& d) {
    for (const auto& c : d.classes) {
        std::printf("%s %s", c.is_struct ? "struct" : "class", c.name.c_str());
        if (c.base >= 0) std::printf(" : %s", d.classes[static_cast<size_t>(c.base)].name.c_str());
        if (c.internal) {
            std::printf(" internal\n");
            continue;
        }
        std::printf(" size %d\n", c.size);
        for (const auto& f : c.fields)
            std::printf("  %4d %-24s %c %d\n", f.address, f.name.c_str(), f.type, f.size);
    }
}

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { text, listing, stats, layout, check } mode = Mode::text;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--listing") mode = Mode::listing;
        else if (a == "--stats") mode = Mode::stats;
        else if (a == "--layout") mode = Mode::layout;
        else if (a == "--check") mode = Mode::check;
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
            write_out(std::string_view(text).substr(0, text.size() - 1));
            return 0;
        case Mode::listing:
            std::printf("; listing of %s\n", path.c_str());
            write_out(make_listing(lines));
            return 0;
        case Mode::stats:
        case Mode::layout:
        case Mode::check: {
            Diagnostics diag;
            PackageFacts facts;
            check_package(lines, diag, facts);
            if (mode == Mode::stats) print_stats(facts, lines.size(), text.size());
            if (mode == Mode::layout) print_layout(facts.decl);
            if (mode != Mode::check) return 0;
            for (const auto& d : diag.items) {
                std::string where = path + (d.line == kNoLine ? "" : ":" + std::to_string(d.line + 1));
                std::printf("%s: %s: %s\n", where.c_str(), d.severity == Severity::error ? "error" : "warning",
                            d.message.c_str());
            }
            return diag.error_count() ? 1 : 0;
        }
    }
    return 0;
}
