// The platform layer of the host build (32-bit Linux).
//
// A 64-bit time_t here, so that local time works after 2038 too. Nothing of
// this file's interface carries a time_t or an off_t, so the choice stays
// inside it.
#define _FILE_OFFSET_BITS 64
// glibc accepts this only together with 64-bit file offsets, and both macros must come before the
// first system header, which fixes the width of time_t.
#define _TIME_BITS 64
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core/rt_string.h"
#include "core/utf8.h"
#include "platform/platform.h"

namespace qob::platform {

std::u16string acp_to_utf16(const char* s, size_t n) {
    std::u16string r(n, u'\0');
    widen_bytes(s, n, r.data());
    return r;
}

std::string utf16_to_acp(const char16_t* s, size_t n) {
    std::string r(n, '\0');
    // Units from 256 up have no byte here: U+00E9 becomes byte E9, U+20AC becomes a question mark,
    // and a surrogate pair becomes two.
    for (size_t i = 0; i < n; ++i) r[i] = s[i] < 256 ? static_cast<char>(s[i]) : '?';
    return r;
}

void set_user_thread_locale() {}

// A fixed English locale: the host build has no locale database of its own.
std::u16string locale_info(uint32_t item, int) {
    switch (item) {
        case 14: return u".";   // decimal separator
        case 15: return u",";   // thousand separator
        case 20: return u"$";
        case 25: return u"2";
        case 27: return u"0";
        case 28: return u"0";   // negative currency format
        case 29: return u"/";
        case 30: return u":";
        case 31: return u"M/d/yyyy";
        case 32: return u"dddd, MMMM d, yyyy";
        case 35: return u"0";
        case 37: return u"0";
        case 40: return u"AM";
        case 41: return u"PM";
        case 4101: return u"0";
        default: break;
    }
    static const char16_t* const months[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                             u"July",    u"August",   u"September", u"October", u"November", u"December"};
    static const char16_t* const days[] = {u"Monday", u"Tuesday", u"Wednesday", u"Thursday",
                                           u"Friday", u"Saturday", u"Sunday"};
    // Names sit in consecutive runs: full days 42 to 48 and short days 49 to 55, both from Monday,
    // then full months 56 to 67 and short months 68 to 79. Item 70 takes months[2] and cuts it to
    // "Mar".
    if (item >= 56 && item < 68) return months[item - 56];
    if (item >= 68 && item < 80) return std::u16string(months[item - 68]).substr(0, 3);
    if (item >= 42 && item < 49) return days[item - 42];
    if (item >= 49 && item < 56) return std::u16string(days[item - 49]).substr(0, 3);
    return u"";
}

OsVersion os_version() { return {6, 2, 9200, 0, 0}; }
bool library_exports(const char*, const char*) { return false; }

std::u16string module_path() {
    char buf[261];
    // readlink writes no terminator, so its count is the length; a longer path is cut at 260
    // bytes.
    ssize_t n = readlink("/proc/self/exe", buf, 260);
    if (n <= 0) return u"";
    return acp_to_utf16(buf, static_cast<size_t>(n));
}

std::u16string current_directory() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return u"";
    return acp_to_utf16(buf, std::strlen(buf));
}

ResourceStatus embedded_package(std::vector<uint8_t>&) { return ResourceStatus::missing; }

namespace {

// The UTF-8 form of a wide path, or false when it holds a NUL unit.
bool native_path(const char16_t* path, size_t n, std::string& out) {
    // The system calls stop at the first NUL, so such a path would otherwise open the file named
    // by its prefix.
    for (size_t i = 0; i < n; ++i)
        if (path[i] == 0) return false;
    out = u16_to_utf8_string(path, n);
    // An empty path is refused too.
    return !out.empty();
}

}  // namespace

// The output is assigned only on success; on any other status the caller's FileBytes keeps what it
// held.
FileStatus read_whole_file(const char16_t* path, size_t path_len, FileBytes& out) {
    std::string p;
    if (!native_path(path, path_len, p)) return FileStatus::not_opened;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileStatus::not_opened;
    struct stat st;
    // Linux lets a directory be opened read-only, so the open alone does not rule one out.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return FileStatus::not_opened;   // as Windows refuses to open a folder as a file
    }
    FileStatus r = FileStatus::ok;
    // The length first (as a seek to the end would give it), then one read.
    uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    std::unique_ptr<uint8_t[]> data;
    // The largest length accepted is 2147483646 bytes, which also keeps the later narrowing to a
    // 32-bit size_t exact.
    if (size >= 0x7FFFFFFF) {
        r = FileStatus::failed;
    } else {
        // An empty file still gets one byte, so data is non-null on success, and nothrow turns a
        // failed allocation into a status instead of an exception.
        data.reset(new (std::nothrow) uint8_t[size ? size : 1]);
        if (!data) r = FileStatus::failed;
    }
    size_t got = 0;
    // One read may deliver less than asked, so the loop continues from the bytes already received.
    // Bytes appended after the length was taken are not read.
    while (r == FileStatus::ok && got < size) {
        ssize_t k = ::read(fd, data.get() + got, size - got);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) r = FileStatus::failed;
        if (k <= 0) break;   // a file that shrank meanwhile ends where it ends now
        got += static_cast<size_t>(k);
    }
    ::close(fd);
    if (r != FileStatus::ok) return r;
    out.data = std::move(data);
    // The count actually read, which is below the measured length if the file shrank.
    out.size = got;
    return FileStatus::ok;
}

FileStatus write_whole_file(const char16_t* path, size_t path_len, const void* bytes, size_t n) {
    std::string p;
    if (!native_path(path, path_len, p)) return FileStatus::not_opened;
    // Truncation happens at the open, so a later failure leaves the old content gone and perhaps a
    // partial new one.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return FileStatus::not_opened;
    FileStatus r = FileStatus::ok;
    const auto* b = static_cast<const uint8_t*>(bytes);
    size_t put = 0;
    while (put < n) {
        ssize_t k = ::write(fd, b + put, n - put);
        if (k < 0 && errno == EINTR) continue;
        // A zero result counts as failure as well, since retrying it could loop forever.
        if (k <= 0) {
            r = FileStatus::failed;
            break;
        }
        put += static_cast<size_t>(k);
    }
    // Some file systems report a delayed write error only at close, so its result decides the
    // status too.
    if (::close(fd) != 0) r = FileStatus::failed;
    return r;
}

size_t heap_block_size(void* block) { return block ? malloc_usable_size(block) : 0; }

void advise_large_write(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    // The start is rounded up and the end down to 2 MiB, so the hint stays inside the block. For p
    // = 0x301000 and n = 0x500000 the range is 0x400000 to 0x800000; a block holding no whole
    // aligned 2 MiB gives to <= from and is skipped.
    uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

bool read_file(const std::u16string& path, std::vector<uint8_t>& out) {
    FileBytes f;
    if (read_whole_file(path.data(), path.size(), f) != FileStatus::ok) return false;
    out.assign(f.data.get(), f.data.get() + f.size);
    return true;
}

static bool stat_path(const std::u16string& path, struct stat& st) {
    // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
    // pair needs four for its two units. The string is then cut to the length written.
    std::string p(path.size() * 3 + 1, '\0');
    p.resize(utf16_to_utf8(path.data(), path.size(), p.data()));
    return stat(p.c_str(), &st) == 0;
}

bool file_exists(const std::u16string& path) {
    struct stat st;
    // Anything that exists and is not a directory counts, devices and pipes included; stat follows
    // symbolic links.
    return stat_path(path, st) && !S_ISDIR(st.st_mode);
}

bool directory_exists(const std::u16string& path) {
    struct stat st;
    return stat_path(path, st) && S_ISDIR(st.st_mode);
}

void* load_library_wide(const std::u16string& path) {
    std::string p(path.size() * 3 + 1, '\0');
    p.resize(utf16_to_utf8(path.data(), path.size(), p.data()));
    // RTLD_NOW makes an unresolved function fail the load here rather than at its first call;
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
    return dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* load_library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
// A null handle means the default search scope to dlsym, so without the test a library that failed
// to load could still yield symbols from elsewhere in the process.
void* library_symbol(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }
// ELF libraries export by name and have no ordinals.
void* library_ordinal(void*, uint32_t) { return nullptr; }
void free_library(void* lib) {
    if (lib) dlclose(lib);
}

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
void* alloc_executable(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not null, so it is translated for callers
    // that test the pointer.
    return p == MAP_FAILED ? nullptr : p;
}
void free_executable(void* p, size_t n) {
    if (p) munmap(p, n);
}
void flush_instruction_cache(void* p, size_t n) {
    __builtin___clear_cache(static_cast<char*>(p), static_cast<char*>(p) + n);
}

void* reserve_address_space(size_t n) {
    // PROT_NONE claims the addresses alone: touching a page faults until commit_address_space
    // opens it.
    void* p = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
// mprotect needs p on a page boundary and rounds the end up to a whole page, so growth steps must
// start at page multiples.
bool commit_address_space(void* p, size_t n) { return mprotect(p, n, PROT_READ | PROT_WRITE) == 0; }
// Here n is the full reserved size, however much of it was committed.
void release_address_space(void* p, size_t n) {
    if (p) munmap(p, n);
}

uint32_t current_thread_id() { return static_cast<uint32_t>(pthread_self()); }

// The mutex is built in place inside storage_, whose size is fixed by the header.
static_assert(sizeof(pthread_mutex_t) <= 64);
CriticalSection::CriticalSection() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // Recursive, so the owning thread can enter again without deadlock; it must leave as many
    // times as it entered.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), &a);
    pthread_mutexattr_destroy(&a);
}
CriticalSection::~CriticalSection() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void CriticalSection::enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void CriticalSection::leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

int64_t calendar_seconds() { return static_cast<int64_t>(time(nullptr)); }
int local_milliseconds() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int>(tv.tv_usec / 1000);
}
double monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The starting point is arbitrary, so only differences mean anything: 3 s and 250000000 ns
    // give 3250.0.
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

static_assert(sizeof(time_t) == 8, "local time needs a 64-bit time_t");

LocalTime local_time() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt{};
    // The date fields and the milliseconds come from the same reading, so they cannot straddle a
    // second boundary. tm counts years from 1900 and months from 0, hence the additions below.
    localtime_r(&ts.tv_sec, &lt);
    return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
            static_cast<int>(ts.tv_nsec / 1000000)};
}

int local_offset_minutes(int64_t utc_seconds) {
    time_t t = static_cast<time_t>(utc_seconds);
    tm lt{};
    // An instant whose year does not fit in tm yields an offset of 0.
    if (!localtime_r(&t, &lt)) return 0;
    // tm_gmtoff is seconds east of UTC with daylight saving included: 7200 gives 120, and -12600
    // gives -210.
    return static_cast<int>(lt.tm_gmtoff / 60);
}

static void put_utf8(const char16_t* s, size_t n) {
    std::string u(n * 3 + 1, '\0');
    u.resize(utf16_to_utf8(s, n, u.data()));
    // Written by length, so a NUL inside the text does not end the output.
    std::fwrite(u.data(), 1, u.size(), stderr);
}

// Message boxes of the host build are records on standard error:
//   [box] caption | text   (text with CR LF kept)
void message_box(const char16_t* text, const char16_t* caption) {
    // A null caption or text leaves its part empty, and the call returns without waiting for
    // anyone.
    std::fputs("[box] ", stderr);
    if (caption) put_utf8(caption, u16len(caption));
    std::fputs(" | ", stderr);
    if (text) put_utf8(text, u16len(text));
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

void write_stderr(const std::u16string& text) {
    put_utf8(text.data(), text.size());
    std::fflush(stderr);
}

}  // namespace qob::platform
