#include "loader/loader.h"

#include <emmintrin.h>

#include <cstring>

#include "core/iso8601.h"
#include "core/name_hash.h"
#include "loader/assembler.h"
#include "loader/linker.h"
#include "loader/metadata.h"
#include "loader/package.h"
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

// The length of the NUL-terminated s, which is at most n. Sixteen bytes at a
// time: resource data lines are long, and the C library's strlen is a byte
// loop on some systems.
__attribute__((target("sse2"))) size_t bounded_length(const char* s, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        if (bits) return i + static_cast<size_t>(__builtin_ctz(bits));
    }
    while (i < n && s[i]) ++i;
    return i;
}

// Decodes 16 hex digits into 8 bytes; false (nothing written) when any of
// them is not a hex digit.
__attribute__((target("sse2"))) bool decode_hex16(const char* in, uint8_t* out) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Bytes from 0x80 up are negative in these signed comparisons: not digits.
    __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), v));
    __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), lower));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
    __m128i value = _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(v, _mm_set1_epi8('0'))),
                                 _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
    // Each 16-bit lane holds a pair: the high digit in its low byte.
    __m128i pair = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(value, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pair, pair));
    return true;
}

void set_string(RtString** field, const char* narrow) {
    if (!field) return;
    if (!*field) *field = RtString::create();
    (*field)->assign_narrow(narrow);
}

// Manifest lines up to "[/MANIFEST]": the five keys with quoted values; any
// other token is skipped one at a time.
bool read_manifest(Package& pkg, PackageReader& r) {
    r.set_manifest_mode();
    const Package::ManifestTargets& m = pkg.manifest;
    RtString** const strings[] = {m.name, m.title, m.company, m.version};
    while (true) {
        r.read();
        if (r.overrun) return false;
        if (std::strcmp(r.token, "[/MANIFEST]") == 0) return true;
        int key = 0;
        while (key < 5 && std::strcmp(r.token, kManifestKeys[key]) != 0) ++key;
        if (key < 5 && !r.line_ended) {
            r.quoted = true;
            r.read();
            r.quoted = false;
            if (r.overrun) return false;
            const char* value = r.empty_quote ? "" : r.token;
            if (key < 4) set_string(strings[key], value);
            else if (m.date) {
                std::u16string text = widen_narrow(value);
                *m.date = parse_iso8601(text.data(), text.size(), m.zone_offset);
            }
        }
        if (r.text_ended) return false;
    }
}

bool read_resource(Package& rt, PackageReader& r) {
    r.set_line_mode();
    r.read();
    if (r.text_ended) return false;
    ResourceDef* res = rt.assembly.append_resource(r.token);
    r.read();
    if (r.overrun) return false;
    int data_line = r.line_count - 1;
    size_t n = bounded_length(r.token, r.token_len);
    if (n % 2)
        rt.report(kLoadingError, ReportLevel::goes_on, data_line, "Odd number of hex digits in resource <%s>", res->name);
    res->size = static_cast<int32_t>(n / 2);
    res->source = static_cast<uint8_t*>(std::malloc(n / 2 ? n / 2 : 1));
    if (!res->source) throw std::bad_alloc();
    size_t i = 0;
    for (; i + 8 <= n / 2; i += 8)
        if (!decode_hex16(r.token + 2 * i, res->source + i)) break;   // the loop below reports the bad digits
    for (; i < n / 2; ++i) {
        int hi = hexval(r.token[2 * i]), lo = hexval(r.token[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            rt.report(kLoadingError, ReportLevel::ends_load, data_line, "Bad hex digit in resource <%s>", res->name);
            hi = lo = 0;
        }
        res->source[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (r.text_ended) return false;
    r.read();   // the closing line, whatever it holds
    return !r.overrun;
}

}  // namespace

const char* const kManifestKeys[5] = {"project:name", "project:title", "project:company", "project:version",
                                      "project:date"};

bool text_end_is_valid(Package& pkg, const char* text, size_t n) {
    if (n >= 3 && text[n - 1] == 0 && text[n - 2] == '\n' && text[n - 3] == '\r') return true;
    pkg.report(kLoadingError, ReportLevel::ends_load, -1, "Package text does not end with a line end and NUL");
    return false;
}

bool parse_package(Package& rt, std::vector<char>& text) {
    if (!text_end_is_valid(rt, text.data(), text.size())) return false;
    PackageReader r(text.data(), text.size());
    return parse_package(rt, r);
}

bool parse_package(Package& rt, PackageReader& r) {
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
            if (closed) layout_classes(rt);   // its reports end the load
            have_metadata = true;
            if (closed && rt.on_declarations_read) rt.on_declarations_read();
        } else if (std::strcmp(t, "[SOURCE]") == 0) {
            if (!have_metadata) {
                rt.report(kLoadingError, ReportLevel::ends_load, r.line_count - 1, "Code before the declarations at line %d",
                          r.line_count);
                return false;
            }
            closed = assembler.assemble_section(r);
        } else if (std::strcmp(t, "[RESOURCE]") == 0) {
            closed = read_resource(rt, r);
        } else if (*t == 0) {
            break;   // an empty line where a section is expected ends the text
        } else {
            section = false;   // a stray top-level line: skipped
            rt.report(kLoadingError, ReportLevel::ends_load, r.line_count - 1, "Unexpected line <%s> at line %d", t,
                      r.line_count);
        }
        if (section && !closed) {
            rt.report(kLoadingError, ReportLevel::ends_load, r.line_count - 1,
                      "The package text ends inside a section (line %d)", r.line_count);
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
