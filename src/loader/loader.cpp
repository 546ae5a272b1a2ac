#include "loader/loader.h"

#include <cstring>

#include "core/name_hash.h"
#include "host/error_report.h"
#include "host/runtime.h"
#include "lib/date_parse.h"
#include "loader/assembler.h"
#include "loader/linker.h"
#include "loader/metadata.h"
#include "loader/package_reader.h"

namespace qob {

namespace {

// Hex digit values, -1 for anything else.
struct HexTable {
    signed char v[256];
    HexTable() {
        for (int i = 0; i < 256; ++i) v[i] = -1;
        for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) v['a' + i] = v['A' + i] = static_cast<signed char>(10 + i);
    }
};
const HexTable kHex;
inline int hexval(char c) { return kHex.v[static_cast<unsigned char>(c)]; }

void set_string(RtString*& field, const char* narrow) {
    if (!field) field = RtString::create();
    field->assign_narrow(narrow);
}

// Manifest lines up to "[/MANIFEST]": the five keys with quoted values; any
// other token is skipped one at a time.
bool read_manifest(Runtime& rt, PackageReader& r) {
    r.set_manifest_mode();
    CSystem& s = rt.system;
    while (true) {
        r.read();
        if (r.overrun) return false;
        if (std::strcmp(r.token, "[/MANIFEST]") == 0) return true;
        RtString** target = nullptr;
        bool date = false;
        if (std::strcmp(r.token, "project:name") == 0) target = &s.ProjectName;
        else if (std::strcmp(r.token, "project:title") == 0) target = &s.ProjectTitle;
        else if (std::strcmp(r.token, "project:company") == 0) target = &s.ProjectCompany;
        else if (std::strcmp(r.token, "project:version") == 0) target = &s.ProjectVersion;
        else if (std::strcmp(r.token, "project:date") == 0) date = true;
        if ((target || date) && !r.line_ended) {
            r.quoted = true;
            r.read();
            r.quoted = false;
            if (r.overrun) return false;
            const char* value = r.empty_quote ? "" : r.token;
            if (target) set_string(*target, value);
            else s.ProjectDate = parse_iso8601(value);
        }
        if (r.text_ended) return false;
    }
}

bool read_resource(Runtime& rt, PackageReader& r) {
    r.set_line_mode();
    r.read();
    if (r.text_ended) return false;
    ResourceDef* res = rt.assembly.append_resource(r.token);
    r.read();
    if (r.overrun) return false;
    size_t n = std::strlen(r.token);
    if (n % 2) report_loading_error(kLoadingError, "Odd number of hex digits in resource <%s>", res->name);
    res->size = static_cast<int32_t>(n / 2);
    res->source = static_cast<uint8_t*>(std::malloc(n / 2 ? n / 2 : 1));
    if (!res->source) throw std::bad_alloc();
    for (size_t i = 0; i < n / 2; ++i) {
        int hi = hexval(r.token[2 * i]), lo = hexval(r.token[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            report_loading_error(kLoadingError, "Bad hex digit in resource <%s>", res->name);
            rt.load_failed = true;
            hi = lo = 0;
        }
        res->source[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (r.text_ended) return false;
    r.read();   // the closing line, whatever it holds
    return !r.overrun;
}

}  // namespace

bool text_end_is_valid(const char* text, size_t n) {
    if (n >= 3 && text[n - 1] == 0 && text[n - 2] == '\n' && text[n - 3] == '\r') return true;
    report_loading_error(kLoadingError, "Package text does not end with a line end and NUL");
    return false;
}

bool parse_package(Runtime& rt, std::vector<char>& text) {
    if (!text_end_is_valid(text.data(), text.size())) return false;
    PackageReader r(text.data(), text.size());
    return parse_package(rt, r);
}

bool parse_package(Runtime& rt, PackageReader& r) {
    Assembler assembler(rt);
    bool have_metadata = false;
    r.set_line_mode();
    r.read();
    while (true) {
        const char* t = r.token;
        bool section = true, closed = true;
        if (std::strcmp(t, "[MANIFEST]") == 0) {
            closed = read_manifest(rt, r);
        } else if (std::strcmp(t, "[METADATA]") == 0) {
            closed = read_metadata(rt, r);
            if (closed && !layout_classes(rt)) rt.load_failed = true;
            have_metadata = true;
            if (closed && rt.on_declarations_read) rt.on_declarations_read(rt);
        } else if (std::strcmp(t, "[SOURCE]") == 0) {
            if (!have_metadata) {
                report_loading_error(kLoadingError, "Code before the declarations at line %d", r.line_count);
                return false;
            }
            closed = assembler.assemble_section(r);
        } else if (std::strcmp(t, "[RESOURCE]") == 0) {
            closed = read_resource(rt, r);
        } else if (*t == 0) {
            break;   // an empty line where a section is expected ends the text
        } else {
            section = false;   // a stray top-level line: skipped
            report_loading_error(kLoadingError, "Unexpected line <%s> at line %d", t, r.line_count);
            rt.load_failed = true;
        }
        if (section && !closed) {
            report_loading_error(kLoadingError, "The package text ends inside a section (line %d)", r.line_count);
            return false;
        }
        if (r.text_ended) break;
        r.set_line_mode();
        r.read();
        if (r.overrun) break;
    }
    link_accessors(rt);
    assembler.second_pass();
    return !rt.load_failed;
}

}  // namespace qob
