// The JSON and compression benchmarks: json::parse of the benchmark document
// (bench/json_data.py) as UTF-16 against RapidJSON's DOM parse of the same
// UTF-16 text (the floor), json::write in multi-line mode (indent 4), and the
// qb stream functions against zlib's own uncompress and compress2 at the same
// level. Medians of 5 runs, in ms; python's figures come from
// bench/json_twin.py. Usage: json_bench DOCUMENT.json
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "lib/compression/qb_stream.h"
#include "lib/json/json_tree.h"
#include "rapidjson/document.h"
#include "rapidjson/encodings.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
static double now_ms() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}
static double rss_mb() {
    PROCESS_MEMORY_COUNTERS pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return static_cast<double>(pmc.WorkingSetSize) / 1048576.0;
}
#else
#include <ctime>
static double now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
static double rss_mb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return static_cast<double>(rss) * 4096.0 / 1048576.0;
}
#endif

namespace {

template <class F>
double median_ms(F f) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        double a = now_ms();
        f();
        t.push_back(now_ms() - a);
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 2;
    std::string utf8;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) utf8.append(buf, n);
    std::fclose(f);
    std::u16string text = qob::utf8_to_u16string(utf8.data(), utf8.size());
    std::printf("chars %zu\n", text.size());

    double before = rss_mb();
    qob::json::JsonValue* kept = qob::json::parse(text.data(), text.size());
    if (!kept) {
        std::printf("parse failed\n");
        return 1;
    }
    double tree_mb = rss_mb() - before;
    std::printf("tree_mb %.1f (text %.1f MB as UTF-16)\n", tree_mb, text.size() * 2 / 1048576.0);

    double parse = median_ms([&] {
        qob::json::JsonValue* v = qob::json::parse(text.data(), text.size());
        qob::json::free_parsed(v);
    });
    double floor = median_ms([&] {
        // RapidJSON's DOM over the same UTF-16 units (char16_t as its
        // character type); Parse copies strings like json_parse does.
        rapidjson::GenericDocument<rapidjson::UTF16<char16_t>> d;
        std::u16string z = text;   // ParseInsitu is not used: json_parse leaves the text alone
        d.Parse(z.c_str());
        if (d.HasParseError()) std::abort();
    });
    // The floor copies the text once (z): its cost is taken out.
    double copy = median_ms([&] {
        std::u16string z = text;
        if (z.empty()) std::abort();
    });
    floor -= copy;
    size_t written = 0;
    double write = median_ms([&] {
        std::u16string out;
        qob::json::write(kept, {0, 0, 4}, out);
        written = out.size();
    });
    qob::json::free_parsed(kept);
    std::printf("json_parse_ms %.1f\nrapidjson_dom_ms %.1f\nratio_parse_rapidjson %.2f\n", parse, floor,
                parse / floor);
    std::printf("json_serialize_mode0_ms %.1f (%zu units)\n", write, written);

    // Compression of the document's UTF-8 bytes.
    const auto* src = reinterpret_cast<const uint8_t*>(utf8.data());
    std::vector<uint8_t> zbuf(compressBound(utf8.size()));
    uLongf zlen = 0;
    double zc = median_ms([&] {
        zlen = zbuf.size();
        if (compress2(zbuf.data(), &zlen, src, utf8.size(), Z_DEFAULT_COMPRESSION) != Z_OK) std::abort();
    });
    qob::ZlibBuffer packed{};
    double qc = median_ms([&] {
        packed.nLen = 0;   // the sizing passes as scripts meet them (8192, then the right size)
        if (qob::qb_compress(&packed, src, utf8.size()) != 0) std::abort();
    });
    std::vector<uint8_t> plain(utf8.size());
    double zu = median_ms([&] {
        uLongf m = plain.size();
        if (uncompress(plain.data(), &m, zbuf.data(), zlen) != Z_OK) std::abort();
    });
    std::vector<uint8_t> in(packed.pBuf, packed.pBuf + packed.nLen);
    qob::ZlibBuffer out{};
    out.pBuf = static_cast<uint8_t*>(std::malloc(utf8.size()));
    out.nSize = out.nLen = static_cast<int32_t>(utf8.size());
    double qu = median_ms([&] {
        out.nLen = out.nSize;   // a right-sized buffer
        if (qob::qb_uncompress(&out, in.data(), in.size()) != 0) std::abort();
    });
    if (out.nLen != static_cast<int32_t>(utf8.size()) || std::memcmp(out.pBuf, utf8.data(), utf8.size()) != 0)
        std::abort();
    std::printf("zlib_compress2_ms %.1f\nqb_compress_ms %.1f\nratio_compress %.2f\n", zc, qc, qc / zc);
    std::printf("zlib_uncompress_ms %.1f\nqb_uncompress_ms %.1f\nratio_uncompress %.2f\n", zu, qu, qu / zu);
    std::free(packed.pBuf);
    std::free(out.pBuf);
    return 0;
}
