// The differential test of the package tools against the loader: both read
// the same bytes, and both must give the same answer, accept or refuse.
//
//   load_differential FILE|DIR...   every file (directories: every file in
//                                   them): the loader's answer and the
//                                   checker's; exit 1 when any differ
//   load_differential --loader FILE the loader's answer alone: exit 0 when it
//                                   accepts the package text in FILE, 2 when
//                                   it refuses it
//
// The loader's side is the whole load as the loader fuzzer runs it: bytes
// that start with "[" are package text, anything else is inflated as a
// container, and then a Runtime loads the text, binding no libraries and
// running no initialiser. The checker's side is what qobasm and qobdump run:
// the tools' inflater for containers, then the checker, which loads the text
// with the format library into a Package of its own.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container.h"
#include "format_check.h"
#include "host/runtime.h"
#include "loader/container.h"
#include "platform/error_report.h"

namespace {

bool read(const std::string& path, std::string& bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool loader_accepts(const std::string& bytes) {
    std::vector<char> text;
    if (bytes.empty()) return false;
    if (bytes[0] != '[') {
        std::vector<uint8_t> packed(bytes.begin(), bytes.end());
        if (qob::inflate_package(packed, text) != qob::InflateResult::ok) return false;
    } else {
        text.assign(bytes.begin(), bytes.end());
    }
    qob::Runtime rt;
    rt.load_natives = false;
    rt.run_initializers = false;
    return rt.load_text(std::move(text));
}

bool checker_accepts(const std::string& bytes, std::string& first_error) {
    if (bytes.empty()) {
        first_error = "empty";
        return false;
    }
    std::string text, err;
    if (bytes[0] != '[') {
        if (!qob::tools::inflate_package(bytes, text, err)) {
            first_error = err;
            return false;
        }
    } else {
        text = bytes;
    }
    qob::tools::CheckedPackage c = qob::tools::check_package_text(text);
    for (const auto& d : c.diag.items)
        if (d.severity == qob::tools::Severity::error) {
            first_error = (d.line == qob::tools::kNoLine ? std::string() : "line " + std::to_string(d.line + 1) + ": ") +
                          d.message;
            break;
        }
    return !c.refused();
}

}  // namespace

int main(int argc, char** argv) {
    qob::set_quiet_reports(true);
    if (argc == 3 && std::string(argv[1]) == "--loader") {
        std::string bytes;
        if (!read(argv[2], bytes)) {
            std::fprintf(stderr, "load_differential: cannot read %s\n", argv[2]);
            return 1;
        }
        return loader_accepts(bytes) ? 0 : qob::kLoadFailedExitCode;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& e : std::filesystem::directory_iterator(argv[i]))
                if (e.is_regular_file()) files.push_back(e.path().string());
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "load_differential: no files\n");
        return 1;
    }
    size_t accepted = 0, differ = 0;
    for (const std::string& f : files) {
        std::string bytes, why;
        if (!read(f, bytes)) {
            std::fprintf(stderr, "load_differential: cannot read %s\n", f.c_str());
            return 1;
        }
        bool loader = loader_accepts(bytes);
        bool checker = checker_accepts(bytes, why);
        accepted += loader;
        if (loader != checker) {
            ++differ;
            std::printf("DIFFER %s: the loader %s, the checker %s%s\n", f.c_str(), loader ? "accepts" : "refuses",
                        checker ? "accepts" : "refuses", checker ? "" : (" (" + why + ")").c_str());
        }
    }
    std::printf("%zu files (%zu accepted by the loader): %zu passed, %zu failed\n", files.size(), accepted,
                files.size() - differ, differ);
    return differ ? 1 : 0;
}
