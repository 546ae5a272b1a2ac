// qobasm: assembles package sources into a compressed package.
//
//   qobasm [-I dir]... [-o out.qob] [--text out.txt] [--raw] [--refused] [-w] input.qas
//
// The input is a qobasm source (docs/package-format.md) or exact package text,
// which is written unchanged. Every text is loaded with the runtime's own
// loader before anything is written: what the loader refuses is an error,
// what it reads but probably not as meant a warning, each at its file:line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "container.h"
#include "files.h"
#include "format_check.h"
#include "source_reader.h"
#include "text_lines.h"

using namespace qob::tools;

namespace {

// Limits only the error lines printed. Later errors still count, so 130 errors print 100 lines and
// then "30 more errors not shown".
constexpr size_t kMaxErrorsShown = 100;

void usage(FILE* f) {
    std::fputs("usage: qobasm [-I dir]... [-o out.qob] [--text out.txt] [--raw] [--refused] [-w] input.qas\n"
               "  -I dir       also look for .include and .resource files in dir\n"
               "  -o out.qob   the package to write (default: the input with the extension .qob)\n"
               "  --text file  also write the uncompressed package text (CR LF lines, closing NUL)\n"
               "  --raw        take the input bytes as the package text, unchecked\n"
               "  --refused    the loader is expected to refuse the package (a test of that):\n"
               "               its reasons are shown as notes and the package is written;\n"
               "               a package the loader accepts is then the error\n"
               "  -w           do not print warnings\n",
               f);
}

// One finding with its place already turned into text. The reader's findings are queued first and
// the package checker's after them, and nothing is printed until both are in.
struct Printed {
    std::string where;
    Severity severity;
    std::string text;
};

std::string where_text(const std::string& file, int line) {
    if (file.empty()) return "qobasm";
    return line > 0 ? file + ":" + std::to_string(line) : file;
}

}  // namespace

// Exit status 2 is a mistake on the command line, 1 a failure to read, assemble, compress or
// write, and 0 success or a request for help.
int main(int argc, char** argv) {
    std::vector<std::string> include_dirs;
    std::string input, output, text_output;
    bool raw = false, quiet = false, expect_refused = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference and advances it, so the loop does not look at the value again.
        // The next argument is taken as it stands, even when it starts with '-'.
        auto value = [&](const char* opt) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "qobasm: %s needs a value\n", opt);
                std::exit(2);
            }
            return argv[++i];
        };
        // The exact "-I" must be tested before the joined form below, where "-Iinc" yields "inc".
        if (a == "-I") include_dirs.push_back(value("-I"));
        else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) include_dirs.push_back(a.substr(2));
        else if (a == "-o") output = value("-o");
        else if (a == "--text") text_output = value("--text");
        else if (a == "--raw") raw = true;
        else if (a == "--refused") expect_refused = true;
        else if (a == "-w") quiet = true;
        else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "qobasm: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        } else if (input.empty()) {
            input = a;
        } else {
            std::fprintf(stderr, "qobasm: more than one input file ('%s', '%s')\n", input.c_str(), a.c_str());
            return 2;
        }
    }
    if (input.empty()) {
        usage(stderr);
        return 2;
    }
    if (output.empty()) {
        // A dot counts as the start of an extension only after the last slash: "src/x.qas" becomes
        // "src/x.qob", while "a.b/prog" becomes "a.b/prog.qob".
        size_t slash = input.find_last_of('/');
        size_t dot = input.find_last_of('.');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? input.substr(0, dot) : input) +
                 ".qob";
        // With a derived name, an input such as "x.qob" would be overwritten by its own output.
        if (output == input) {
            std::fprintf(stderr, "qobasm: the input already ends in .qob; name the output with -o\n");
            return 2;
        }
    }

    std::string bytes, err;
    if (!read_file(input, bytes, err)) {
        std::fprintf(stderr, "qobasm: %s\n", err.c_str());
        return 1;
    }

    std::string text;
    std::vector<Printed> printed;
    bool loader_refused = false;
    // Raw input skips both the reader and the checker, so no findings are queued and
    // loader_refused stays false.
    if (raw) {
        text = bytes;
    } else {
        // Exact package text passes through byte for byte; anything else is
        // a source to be read.
        bool exact = is_exact_package_text(bytes);
        SourceReader reader(include_dirs);
        std::vector<Origin> origins;
        std::vector<bool> reported;
        if (exact) {
            text = bytes;
        } else {
            // The result is not needed here, because the errors are copied from messages() below.
            // The text is still checked after reader errors, so one run reports both kinds.
            reader.read(input);
            for (const auto& m : reader.messages())
                printed.push_back({where_text(m.origin.file >= 0 ? reader.files()[static_cast<size_t>(m.origin.file)]
                                                                 : std::string(),
                                              m.origin.line),
                                   m.severity, m.text});
            text = reader.text();
            origins = reader.line_origins();
            reported = reader.line_reported();
        }
        std::vector<std::string_view> lines;
        size_t bad_line;
        // For a source that yields no lines, text() returns just the closing NUL, which is a size
        // of 1.
        if (!exact && text.size() <= 1) {
            // Nothing came out of the source; the reader has said why.
        } else if (!split_package_text(text, lines, err, bad_line)) {
            printed.push_back({where_text(input, bad_line == kNoLine ? 0 : static_cast<int>(bad_line) + 1),
                               Severity::error, err});
        } else {
            CheckedPackage checked = check_package_text(text);
            // Taken from the checker's own result, so turning errors into notes below does not
            // change it.
            loader_refused = checked.refused();
            const Diagnostics& diag = checked.diag;
            struct Item {
                int file;
                int line;
                size_t order;
                Printed p;
            };
            std::vector<Item> items;
            for (size_t k = 0; k < diag.items.size(); ++k) {
                Diagnostic d = diag.items[k];
                // Notes are not counted as errors, so an expected refusal does not stop the
                // package from being written. Errors from the reader keep their severity and still
                // do.
                if (expect_refused && d.severity == Severity::error) d.severity = Severity::note;
                if (exact) {
                    int line = d.line == kNoLine ? 0 : static_cast<int>(d.line) + 1;
                    items.push_back({0, line, k, {where_text(input, line), d.severity, d.message}});
                    continue;
                }
                // The reader has already reported this line, for example a jump to an unknown
                // label, so the checker's finding on it would only be a consequence.
                if (d.line != kNoLine && d.line < reported.size() && reported[d.line]) continue;
                // A finding without a usable line goes to the main source as a whole, which is
                // file 0.
                Origin o = d.line != kNoLine && d.line < origins.size() ? origins[d.line] : Origin{0, 0};
                // Origins with file -1 belong to lines the reader added itself, such as a
                // [METADATA] pair absent from the source. They are shown under the input's name
                // and sort first.
                std::string file = o.file >= 0 ? reader.files()[static_cast<size_t>(o.file)] : input;
                items.push_back({o.file, o.line, k, {where_text(file, o.line), d.severity, d.message}});
            }
            // Package order differs from source order once sections are merged, so findings are
            // put back in the order the files were first read, then by line. The stable sort keeps
            // the checker's order within a line.
            std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
                return a.file != b.file ? a.file < b.file : a.line < b.line;
            });
            for (auto& it : items) printed.push_back(std::move(it.p));
        }
    }

    size_t errors = 0, shown = 0;
    for (const auto& p : printed) {
        if (p.severity == Severity::error) {
            ++errors;
            if (++shown > kMaxErrorsShown) continue;
            std::fprintf(stderr, "%s: error: %s\n", p.where.c_str(), p.text.c_str());
        } else if (p.severity == Severity::note) {
            std::fprintf(stderr, "%s: refused: %s\n", p.where.c_str(), p.text.c_str());
        } else if (!quiet) {
            std::fprintf(stderr, "%s: warning: %s\n", p.where.c_str(), p.text.c_str());
        }
    }
    // Raw input is left out because it was never checked, so a false loader_refused says nothing
    // about it.
    if (expect_refused && !raw && !loader_refused) {
        std::fprintf(stderr, "%s: error: the loader accepts this package, which --refused says it refuses\n",
                     input.c_str());
        ++errors;
    }
    if (errors) {
        if (shown > kMaxErrorsShown) std::fprintf(stderr, "qobasm: %zu more errors not shown\n", shown - kMaxErrorsShown);
        std::fprintf(stderr, "qobasm: %zu error%s; nothing written\n", errors, errors == 1 ? "" : "s");
        return 1;
    }

    std::string packed = compress_package(text);
    if (packed.empty()) {
        std::fprintf(stderr, "qobasm: compression failed\n");
        return 1;
    }
    // The || stops at the first failure: the text file is tried only after the package has been
    // written, and err describes whichever write failed.
    if (!write_file(output, packed, err) || (!text_output.empty() && !write_file(text_output, text, err))) {
        std::fprintf(stderr, "qobasm: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
