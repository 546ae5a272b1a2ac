// genpkg — writes the large synthetic package used by the loader benchmark.
//
//   genpkg [--seed N] [--text out.txt] [--stats] -o out.qob
//
// The package text is assembled in the order the loader expects (manifest,
// declarations, resources, one code section per unit), ends in CR LF NUL and
// is stored as a level-9 zlib stream whose two header bytes read "qb".
// --text also writes the inflated text (NUL included); --stats prints what
// the package holds, counted on the text that was written.
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "genpkg.h"

namespace genpkg {
namespace {

void usage(FILE* f) {
    std::fputs("usage: genpkg [--seed N] [--text out.txt] [--stats] -o out.qob\n", f);
}

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "genpkg: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "genpkg: cannot write %s\n", path.c_str());
    return ok;
}

long count_lines(const std::string& text) {
    long n = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) n += text[i] == '\r' && text[i + 1] == '\n';
    return n;
}

std::string manifest() {
    std::string s = "[MANIFEST]\r\n";
    s += "project:name \"notes\"\r\n";
    s += "project:title \"Notes\"\r\n";
    s += "project:company \"Qob Samples\"\r\n";
    s += "project:version \"6.5.0.0\"\r\n";
    s += std::string("project:date \"") + kProjectDate + "\"\r\n";
    s += "[/MANIFEST]\r\n";
    return s;
}

// Independent seeds for the phases, so that resizing one part (the fonts)
// leaves the others as they were.
uint64_t phase_seed(uint64_t seed, uint64_t phase) {
    Rng r(seed * 0x100000001B3ull + phase);
    return r.next();
}

int run(int argc, char** argv) {
    uint64_t seed = 1;
    std::string out_path, text_path;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* opt) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "genpkg: %s needs a value\n", opt);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--seed") {
            const char* v = value("--seed");
            if (!v) return 2;
            char* end = nullptr;
            errno = 0;
            seed = std::strtoull(v, &end, 10);
            if (!*v || *end || errno) {
                std::fprintf(stderr, "genpkg: --seed wants a decimal number, not '%s'\n", v);
                return 2;
            }
        } else if (a == "--text") {
            const char* v = value("--text");
            if (!v) return 2;
            text_path = v;
        } else if (a == "-o") {
            const char* v = value("-o");
            if (!v) return 2;
            out_path = v;
        } else if (a == "--stats") {
            stats = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "genpkg: unknown argument '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (out_path.empty()) {
        usage(stderr);
        return 2;
    }

    Model m;
    // Every part but the metadata has a line count fixed by the shape, so the
    // metadata gets what is left of kTargetLines.
    const int manifest_lines = 7;
    const int resource_lines = 4 * kResources;  // marker, name, data, marker
    const int source_lines = 2 * kUnitsWithCode + kMethods + kInstructions;
    Rng decl_rng(phase_seed(seed, 1));
    build_declarations(m, decl_rng, kTargetLines - manifest_lines - resource_lines - source_lines);
    Rng code_rng(phase_seed(seed, 2));
    plan_methods(m, code_rng);

    std::string head = manifest();
    write_metadata(m, head);
    std::string sources;
    CodeStats cs = write_sources(m, code_rng, sources);

    // Size the fonts so that the whole text lands on kTargetBytes.
    const Rng res_start(phase_seed(seed, 3));
    Rng res_rng = res_start;
    build_resources(m, res_rng, 0);
    std::string res;
    write_resources(m, res);
    long rest = static_cast<long>(head.size() + res.size() + sources.size()) + 1;
    long font_bytes = (kTargetBytes - rest) / 2;
    if (font_bytes < kMinFontBytes) font_bytes = kMinFontBytes;
    if (font_bytes > kMaxFontBytes) font_bytes = kMaxFontBytes;
    res_rng = res_start;
    build_resources(m, res_rng, static_cast<int>(font_bytes));
    res.clear();
    write_resources(m, res);

    std::string text;
    text.reserve(head.size() + res.size() + sources.size() + 1);
    text += head;
    text += res;
    text += sources;
    text += '\0';

    uLongf zlen = compressBound(static_cast<uLong>(text.size()));
    std::string z(zlen, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&z[0]), &zlen, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), 9) != Z_OK) {
        std::fputs("genpkg: compression failed\n", stderr);
        return 1;
    }
    z.resize(zlen);
    z[0] = 'q';
    z[1] = 'b';
    if (!write_file(out_path, z.data(), z.size())) return 1;
    if (!text_path.empty() && !write_file(text_path, text.data(), text.size())) return 1;

    if (stats) {
        int classes = 0, structs = 0, units_with_code = 0;
        for (const ClassDecl& c : m.classes) (c.is_struct ? structs : classes)++;
        for (const Unit& u : m.units) units_with_code += !u.methods.empty();
        std::printf("units: %zu\n", m.units.size());
        std::printf("types: %zu\n", m.types.size());
        std::printf("classes: %d\n", classes);
        std::printf("structs: %d\n", structs);
        std::printf("enums: %zu\n", m.enums.size());
        std::printf("procs: %zu\n", m.procs.size());
        std::printf("resources: %zu\n", m.resources.size());
        std::printf("sources: %d\n", units_with_code);
        std::printf("methods: %zu\n", m.methods.size());
        std::printf("instructions: %ld\n", cs.instructions);
        std::printf("callstd: %ld\n", cs.callstd);
        std::printf("std_names: %d\n", cs.std_distinct);
        std::printf("lines: %ld\n", count_lines(text));
        std::printf("bytes: %zu\n", text.size());
        std::printf("compressed: %zu\n", z.size());
    }
    return 0;
}

}  // namespace
}  // namespace genpkg

int main(int argc, char** argv) { return genpkg::run(argc, argv); }
