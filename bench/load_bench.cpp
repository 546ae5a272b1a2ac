// Load benchmark: inflating a package alone against the whole load
// (inflate, parse, assemble, link, Global), best of N runs, with the peak heap
// use of one full load.
//   load_bench <package.qob> [runs]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "loader/container.h"
#include "platform/error_report.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
static size_t peak_bytes() {
    PROCESS_MEMORY_COUNTERS c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.PeakPagefileUsage;
}
static size_t current_bytes() {
    PROCESS_MEMORY_COUNTERS c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.PagefileUsage;
}
#else
#include <malloc.h>
// Exact heap accounting: every allocation of the process goes through here.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
static size_t g_live = 0, g_peak = 0;
static void note(long d) {
    g_live += d;
    if (g_live > g_peak) g_peak = g_live;
}
extern "C" void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    if (p) note(static_cast<long>(malloc_usable_size(p)));
    return p;
}
extern "C" void* calloc(size_t a, size_t b) {
    void* p = __libc_calloc(a, b);
    if (p) note(static_cast<long>(malloc_usable_size(p)));
    return p;
}
extern "C" void* realloc(void* q, size_t n) {
    size_t old = q ? malloc_usable_size(q) : 0;
    void* p = __libc_realloc(q, n);
    if (p) note(static_cast<long>(malloc_usable_size(p)) - static_cast<long>(old));
    else if (n == 0) note(-static_cast<long>(old));
    return p;
}
extern "C" void free(void* p) {
    if (p) note(-static_cast<long>(malloc_usable_size(p)));
    __libc_free(p);
}
static size_t peak_bytes() { return g_peak; }
static size_t current_bytes() { return g_live; }
static void reset_peak() { g_peak = g_live; }
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: load_bench <package.qob> [runs]\n");
        return 2;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    std::string p = argv[1];
    std::u16string path(p.begin(), p.end());
    std::vector<uint8_t> packed;
    if (!qob::platform::read_file(path, packed)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    qob::set_quiet_reports(true);
    double best_inflate = 1e9, best_load = 1e9;
    size_t text_size = 0;
    int loading_time = 0;
    for (int i = 0; i < runs; ++i) {
        std::vector<uint8_t> copy = packed;
        std::vector<char> text;
        double t0 = qob::platform::monotonic_ms();
        qob::inflate_package(copy, text);
        double t1 = qob::platform::monotonic_ms();
        if (t1 - t0 < best_inflate) best_inflate = t1 - t0;
        text_size = text.size();
    }
    // The libraries the package binds stay loaded for the whole run, as the
    // system DLLs of a real process are: what is measured is the loader's
    // binding, not the operating system mapping and initialising a DLL.
    {
        std::vector<uint8_t> copy = packed;
        std::vector<char> text;
        qob::inflate_package(copy, text);
        std::string t(text.begin(), text.end());
        size_t pos = 0;
        std::vector<std::string> seen;
        while ((pos = t.find("\r\nproc ", pos)) != std::string::npos) {
            size_t end = t.find("\r\n", pos + 2);
            std::string line = t.substr(pos + 2, end - pos - 2);
            pos = end;
            size_t last = line.rfind(' ');
            size_t lib_start = line.rfind(' ', last - 1);
            if (last == std::string::npos || lib_start == std::string::npos) continue;
            std::string lib = line.substr(lib_start + 1, last - lib_start - 1);
            bool known = false;
            for (const std::string& s2 : seen) known = known || s2 == lib;
            if (!known) {
                seen.push_back(lib);
                qob::platform::load_library(lib.c_str());
            }
        }
    }
    size_t before = 0, peak = 0;
    for (int i = 0; i < runs; ++i) {
#ifndef _WIN32
        reset_peak();
#endif
        before = current_bytes();
        double t0 = qob::platform::monotonic_ms();
        {
            qob::Runtime rt;
            rt.run_initializers = false;
            if (std::getenv("QOB_BENCH_NO_NATIVES")) rt.load_natives = false;
            if (!rt.load(path)) {
                std::fprintf(stderr, "load failed\n");
                return 1;
            }
            double t1 = qob::platform::monotonic_ms();
            if (t1 - t0 < best_load) best_load = t1 - t0;
            loading_time = rt.system.LoadingTime;
            // While it is inflated on a second thread, the text lives in its own
            // reserved pages rather than on the heap: count it (the Windows
            // figure, committed memory, holds those pages already).
#ifdef _WIN32
            size_t text_pages = 0;
#else
            size_t text_pages = (text_size + (1u << 20) - 1) & ~static_cast<size_t>((1u << 20) - 1);
#endif
            if (peak_bytes() - before + text_pages > peak) peak = peak_bytes() - before + text_pages;
        }
    }
    std::printf("package text: %zu bytes (%zu packed)\n", text_size, packed.size());
    std::printf("inflate only: %.2f ms\n", best_inflate);
    std::printf("full load:    %.2f ms (%.2fx inflate)\n", best_load, best_load / best_inflate);
    std::printf("LoadingTime:  %d ms\n", loading_time);
    std::printf("peak heap:    %.2f MB (%.2f bytes per text byte)\n", peak / 1048576.0,
                static_cast<double>(peak) / static_cast<double>(text_size));
    return 0;
}
