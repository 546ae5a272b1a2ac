// The platform layer of qob.exe.
#include <windows.h>

#include <malloc.h>

#include <cstring>
#include <new>

#include "core/rt_string.h"
#include "platform/platform.h"

namespace qob::platform {

// Puts Win32 calls behind plain C++ types: text conversion, files, libraries, memory, locks,
// clocks and message boxes. UTF-16 text passes between char16_t and the wide API by reinterpreting
// pointers, which works because wchar_t is 16 bits on Windows. Failed system calls mostly come
// back as a status, null, false or an empty string. Address space is reserved, then committed,
// then released. The time zone that local_offset_minutes uses is kept per thread, so those calls
// share no lock.
static const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

std::u16string acp_to_utf16(const char* s, size_t n) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (n == 0) return u"";
    // The first call has no buffer and only returns the length needed; the second fills a string
    // of exactly that size. As the length is explicit, no terminator is counted.
    int m = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(n), nullptr, 0);
    std::u16string r(static_cast<size_t>(m), u'\0');
    MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(n), reinterpret_cast<wchar_t*>(r.data()), m);
    return r;
}

std::string utf16_to_acp(const char16_t* s, size_t n) {
    if (n == 0) return "";
    // With null for the last two arguments, a character the ANSI code page lacks is replaced by
    // the system's default character and not reported.
    int m = WideCharToMultiByte(CP_ACP, 0, W(s), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string r(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_ACP, 0, W(s), static_cast<int>(n), r.data(), m, nullptr, nullptr);
    return r;
}

void set_user_thread_locale() { SetThreadLocale(GetUserDefaultLCID()); }

// buffer_chars counts the terminator, and so does the n that the system returns: a value of ","
// gives n = 2 and a string of one unit.
std::u16string locale_info(uint32_t item, int buffer_chars) {
    wchar_t buf[256];
    if (buffer_chars > 256) buffer_chars = 256;
    int n = GetLocaleInfoW(GetThreadLocale(), item, buf, buffer_chars);
    if (n <= 0) {
        // A two-character buffer is too small for a longer value; keep its first unit.
        if (buffer_chars < 256 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            // With buffer_chars 2, the value "AM" needs 3 units and fails; the retry reads it
            // whole and returns "A".
            wchar_t big[256];
            if (GetLocaleInfoW(GetThreadLocale(), item, big, 256) > 0)
                return std::u16string(reinterpret_cast<char16_t*>(big), 1);
        }
        return u"";
    }
    return std::u16string(reinterpret_cast<char16_t*>(buf), static_cast<size_t>(n - 1));
}

OsVersion os_version() {
    OSVERSIONINFOEXW v;
    std::memset(&v, 0, sizeof v);
    // The call tells the plain and the extended structure apart by this size, so it must be set
    // first; without it the service pack fields could not be filled.
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return {0, 0, 0, 0, 0};
    return {static_cast<int>(v.dwMajorVersion), static_cast<int>(v.dwMinorVersion), static_cast<int>(v.dwBuildNumber),
            v.wServicePackMajor, v.wServicePackMinor};
}

bool library_exports(const char* library, const char* symbol) {
    // This finds only a module already loaded in the process and adds no reference to it, so there
    // is nothing to free.
    HMODULE m = GetModuleHandleA(library);
    return m && GetProcAddress(m, symbol) != nullptr;
}

std::u16string module_path() {
    wchar_t buf[261];
    DWORD n = GetModuleFileNameW(nullptr, buf, 260);
    return std::u16string(reinterpret_cast<char16_t*>(buf), n);
}

std::u16string current_directory() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, buf);
    // When the buffer is too small the call returns the size it needs, which is above MAX_PATH,
    // and the buffer holds no usable path.
    if (n == 0 || n > MAX_PATH) return u"";
    return std::u16string(reinterpret_cast<char16_t*>(buf), n);
}

ResourceStatus embedded_package(std::vector<uint8_t>& out) {
    HRSRC r = FindResourceW(nullptr, L"BIN", MAKEINTRESOURCEW(10));
    if (!r) return ResourceStatus::missing;
    HGLOBAL g = LoadResource(nullptr, r);
    // The locked pointer belongs to the loaded module and needs no unlock or free; the bytes are
    // copied into out, which stays untouched unless the result is ok.
    const void* p = g ? LockResource(g) : nullptr;
    DWORD n = SizeofResource(nullptr, r);
    if (!p) return ResourceStatus::unloadable;
    const auto* b = static_cast<const uint8_t*>(p);
    out.assign(b, b + n);
    return ResourceStatus::ok;
}

bool file_exists(const std::u16string& path) {
    DWORD a = GetFileAttributesW(W(path.c_str()));
    if (a != INVALID_FILE_ATTRIBUTES) return !(a & FILE_ATTRIBUTE_DIRECTORY);
    // The attributes of a file held open exclusively can be unreadable although it exists. The
    // search below reads its directory entry instead. A path with wildcards fails as an invalid
    // name and returns before the search could match some other file.
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME) return false;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(W(path.c_str()), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directory_exists(const std::u16string& path) {
    DWORD a = GetFileAttributesW(W(path.c_str()));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Other openers may read, write and delete the file while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The NUL-terminated copy of a wide path, or false when it holds a NUL unit.
bool native_path(const char16_t* path, size_t n, std::u16string& out) {
    // The system would stop at an inner NUL and open a different file: "a.txt", NUL, "b" would
    // open "a.txt".
    for (size_t i = 0; i < n; ++i)
        if (path[i] == 0) return false;
    out.assign(path, n);
    return n > 0;
}

}  // namespace

// out changes only when the result is ok; on any failure the caller's old bytes remain.
FileStatus read_whole_file(const char16_t* path, size_t path_len, FileBytes& out) {
    std::u16string p;
    if (!native_path(path, path_len, p)) return FileStatus::not_opened;
    HANDLE h = CreateFileW(W(p.c_str()), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileStatus::not_opened;
    FileStatus r = FileStatus::ok;
    LARGE_INTEGER size;
    std::unique_ptr<uint8_t[]> data;
    DWORD got = 0;
    // The limit keeps the size within the DWORD that one ReadFile call takes.
    if (!GetFileSizeEx(h, &size) || size.QuadPart >= 0x7FFFFFFF) {
        r = FileStatus::failed;
    } else {
        // An empty file still gets one byte, so data is non-null on success. The nothrow form
        // turns a failed allocation into a status, and the handle below is still closed.
        data.reset(new (std::nothrow) uint8_t[size.QuadPart ? static_cast<size_t>(size.QuadPart) : 1]);
        if (!data)
            r = FileStatus::failed;
        else if (size.QuadPart > 0 && !ReadFile(h, data.get(), static_cast<DWORD>(size.QuadPart), &got, nullptr))
            r = FileStatus::failed;
    }
    CloseHandle(h);
    if (r != FileStatus::ok) return r;
    out.data = std::move(data);
    out.size = got;   // a file that shrank meanwhile ends where it ends now
    return FileStatus::ok;
}

FileStatus write_whole_file(const char16_t* path, size_t path_len, const void* bytes, size_t n) {
    std::u16string p;
    if (!native_path(path, path_len, p)) return FileStatus::not_opened;
    // CREATE_ALWAYS empties an existing file at once, so a write that fails later leaves a partial
    // file and not the old content.
    HANDLE h = CreateFileW(W(p.c_str()), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileStatus::not_opened;
    FileStatus r = FileStatus::ok;
    const auto* b = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        DWORD put = 0;
        // WriteFile takes a 32-bit count, so large data goes out in steps of at most 1 GiB: 2.5
        // GiB takes at least three.
        DWORD step = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        // A successful write of 0 bytes counts as failure, since the loop would otherwise never
        // end.
        if (!WriteFile(h, b, step, &put, nullptr) || put == 0) {
            r = FileStatus::failed;
            break;
        }
        b += put;
        n -= put;
    }
    if (!CloseHandle(h)) r = FileStatus::failed;
    return r;
}

// block must come from the C runtime's malloc family; the size is that of the block as the heap
// sees it.
size_t heap_block_size(void* block) { return block ? _msize(block) : 0; }

namespace {

// One part of a region whose pages are touched before it is written.
struct TouchPart {
    volatile char* from;
    size_t pages;
};

void touch_pages(const TouchPart& part) {
    for (size_t i = 0; i < part.pages; ++i) part.from[i * 4096] = 0;
}

DWORD WINAPI touch_thread(LPVOID arg) {
    touch_pages(*static_cast<const TouchPart*>(arg));
    return 0;
}

}  // namespace

// Windows offers no large-page hint that needs no privilege, and the first
// write to each fresh 4 KiB page is a fault (about 4 us each under Wine on a
// virtual machine, so 64 MiB of text took 65 ms in faults alone). The faults
// of a large region are taken on several threads at once instead, before the
// caller writes it: the kernel serves them in parallel. The bytes touched
// are zeroed, which the caller's write replaces.
void advise_large_write(void* p, size_t n) {
    constexpr size_t kMinBytes = size_t(8) << 20;
    constexpr int kMaxThreads = 4;
    if (n < kMinBytes) return;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    int helpers = static_cast<int>(si.dwNumberOfProcessors) - 1;
    if (helpers > kMaxThreads - 1) helpers = kMaxThreads - 1;
    if (helpers <= 0) return;
    uintptr_t from = (reinterpret_cast<uintptr_t>(p) + 4095) & ~uintptr_t(4095);
    uintptr_t to = reinterpret_cast<uintptr_t>(p) + n;
    if (to <= from) return;
    // Pages starting at from, from + 4096, ... below `to`: every touch lies
    // inside the region.
    size_t pages = (to - from + 4095) / 4096;
    TouchPart parts[kMaxThreads];
    HANDLE threads[kMaxThreads];
    int parts_n = helpers + 1;
    size_t share = (pages + parts_n - 1) / parts_n;
    int started = 0;
    for (int k = 0; k < parts_n; ++k) {
        size_t first = static_cast<size_t>(k) * share;
        size_t count = first >= pages ? 0 : (pages - first < share ? pages - first : share);
        parts[k] = {reinterpret_cast<volatile char*>(from + first * 4096), count};
    }
    for (int k = 1; k < parts_n; ++k) {
        if (parts[k].pages == 0) continue;
        HANDLE h = CreateThread(nullptr, 64 * 1024, touch_thread, &parts[k], STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (h)
            threads[started++] = h;
        else
            touch_pages(parts[k]);   // no thread: this one takes the part
    }
    touch_pages(parts[0]);
    if (started) WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
    for (int k = 0; k < started; ++k) CloseHandle(threads[k]);
}

bool read_file(const std::u16string& path, std::vector<uint8_t>& out) {
    FileBytes f;
    if (read_whole_file(path.data(), path.size(), f) != FileStatus::ok) return false;
    // An empty file gives an empty vector and true. On failure out keeps what it had.
    out.assign(f.data.get(), f.data.get() + f.size);
    return true;
}

void* load_library_wide(const std::u16string& path) { return LoadLibraryW(W(path.c_str())); }
void* load_library(const char* name) { return LoadLibraryA(name); }
void* library_symbol(void* lib, const char* name) {
    return lib ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name)) : nullptr;
}
void* library_ordinal(void* lib, uint32_t ordinal) {
    // GetProcAddress reads a pointer value below 0x10000 as an ordinal. MAKEINTRESOURCEA keeps
    // only the low 16 bits, so 0x10001 would wrongly look up ordinal 1.
    if (!lib || ordinal > 0xFFFF) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), MAKEINTRESOURCEA(ordinal)));
}
void free_library(void* lib) {
    if (lib) FreeLibrary(static_cast<HMODULE>(lib));
}

size_t page_size() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
}
void* alloc_executable(size_t n) { return VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE); }
void free_executable(void* p, size_t) {
    // MEM_RELEASE demands size 0 and the exact address that VirtualAlloc returned, and frees the
    // whole region; hence the unused size parameter.
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}
// Call this after writing code into executable memory and before running it, or the processor may
// execute stale instructions.
void flush_instruction_cache(void* p, size_t n) { FlushInstructionCache(GetCurrentProcess(), p, n); }

// Reserved pages have no storage, and touching one faults until commit_address_space has covered
// it.
void* reserve_address_space(size_t n) { return VirtualAlloc(nullptr, n, MEM_RESERVE, PAGE_NOACCESS); }
// Commits each page the range touches. New pages read as zero; pages already committed keep their
// content.
bool commit_address_space(void* p, size_t n) { return VirtualAlloc(p, n, MEM_COMMIT, PAGE_READWRITE) != nullptr; }
void release_address_space(void* p, size_t) {
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

uint32_t current_thread_id() { return GetCurrentThreadId(); }

// The lock is built in place inside storage_, so the build must stop if the system's structure
// outgrows 64 bytes.
static_assert(sizeof(CRITICAL_SECTION) <= 64);
CriticalSection::CriticalSection() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
// The owning thread may enter again without blocking, but must then leave as many times as it
// entered.
void CriticalSection::enter() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void CriticalSection::leave() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

int64_t calendar_seconds() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // The system counts 100 ns ticks from 1601. Ten million make a second, and 11644473600 seconds
    // lead from 1601 to 1970, so the start of 1970 gives 0.
    return static_cast<int64_t>(t / 10000000ULL) - 11644473600LL;
}
int local_milliseconds() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return st.wMilliseconds;
}
LocalTime local_time() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// The zone's rules, as the conversion reads them for "the current zone", kept
// for a second per thread: asking the system each time costs about 9 us
// under Wine (a round trip to its server), many times a whole ISO parse.
static const TIME_ZONE_INFORMATION* current_zone() {
    thread_local TIME_ZONE_INFORMATION zone;
    thread_local DWORD read_at = 0;
    thread_local bool read = false;
    DWORD now = GetTickCount();
    // The unsigned difference survives the wrap of the tick count: read_at 0xFFFFFF00 and now
    // 0x100 give 512 ms.
    if (!read || now - read_at >= 1000) {
        // The caller passes this null on, and the conversion takes null as the current zone.
        // read_at is unchanged, so the next call asks again.
        if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return nullptr;
        read = true;
        read_at = now;
    }
    return &zone;
}

int local_offset_minutes(int64_t utc_seconds) {
    // The system converts instants from 1601 on. Its zone rules repeat with
    // the calendar every 400 years (146,097 days, whole weeks), so an earlier
    // instant is read in the same place of a later cycle.
    constexpr int64_t k1601 = -11644473600LL, k400Years = 146097LL * 86400;
    // One second before 1601 adds one cycle and lands on the last second of the year 2000.
    if (utc_seconds < k1601) utc_seconds += ((k1601 - utc_seconds) / k400Years + 1) * k400Years;
    // Keeps the product with ten million below within a signed 64-bit value.
    if (utc_seconds - k1601 > INT64_MAX / 10000000) return 0;
    uint64_t ticks = static_cast<uint64_t>(utc_seconds - k1601) * 10000000ULL;
    FILETIME utc_file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local_file;
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&utc_file, &utc) || !SystemTimeToTzSpecificLocalTime(current_zone(), &utc, &local) ||
        !SystemTimeToFileTime(&local, &local_file))
        return 0;
    uint64_t local_ticks = (static_cast<uint64_t>(local_file.dwHighDateTime) << 32) | local_file.dwLowDateTime;
    // A minute is 600,000,000 ticks. Five hours behind UTC is a difference of -180,000,000,000
    // ticks, which gives -300.
    return static_cast<int>((static_cast<int64_t>(local_ticks) - static_cast<int64_t>(ticks)) / 600000000LL);
}

double monotonic_ms() {
    // The frequency is fixed while the system runs, so it is asked for once, on the first call.
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(freq.QuadPart);
}

void message_box(const char16_t* text, const char16_t* caption) {
    HWND active = GetActiveWindow();
    HWND owner = active ? GetWindow(active, GW_OWNER) : nullptr;
    // Without a caption the box borrows the title of the active window's owner, or of the active
    // window itself. With neither, title stays empty, because a null caption would make the system
    // show its own "Error".
    HWND title_of = owner ? owner : active;
    wchar_t title[256] = {0};
    if (!caption && title_of) GetWindowTextW(title_of, title, 256);
    MessageBoxW(active, text ? W(text) : L"", caption ? W(caption) : title, MB_OK);
}

void write_stderr(const std::u16string& text) {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    // A process without a console may have no standard error handle; the text is then dropped.
    if (!h || h == INVALID_HANDLE_VALUE) return;
    // A UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair takes 4 for its two units,
    // so this is enough before the string is cut to the length written.
    std::string u(text.size() * 3 + 1, '\0');
    u.resize(utf16_to_utf8(text.data(), text.size(), u.data()));
    DWORD w;
    WriteFile(h, u.data(), static_cast<DWORD>(u.size()), &w, nullptr);
}

}  // namespace qob::platform
