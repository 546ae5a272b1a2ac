// The one narrow interface between the portable core and the operating
// system. win32.cpp implements it with the Windows API; posix.cpp with Linux
// (the host build, where message boxes go to standard error so that tests can
// read them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qob::platform {

// Text in the system ANSI code page <-> UTF-16. On the host the code page is
// Latin-1: each byte is the code unit of the same value.
std::u16string acp_to_utf16(const char* s, size_t n);
std::string utf16_to_acp(const char16_t* s, size_t n);

// Locale items of the current thread's locale (LOCALE_* numbers); empty when
// the item is unknown. set_user_thread_locale makes the thread use the user's
// default locale.
void set_user_thread_locale();
std::u16string locale_info(uint32_t item, int buffer_chars = 255);

struct OsVersion {
    int major, minor, build, sp_major, sp_minor;
};
OsVersion os_version();
bool library_exports(const char* library, const char* symbol);

std::u16string module_path();         // the executable's full path (at most 260 units)
std::u16string current_directory();   // empty on failure

// The package embedded in the executable as the raw-data resource "BIN".
enum class ResourceStatus { ok, missing, unloadable };
ResourceStatus embedded_package(std::vector<uint8_t>& out);

// Files, as every file function of the runtime opens them: the path is
// UTF-16 (a path holding a NUL unit names no file), the file is opened in
// binary mode and other openers may read, write and delete it meanwhile.
// The result tells a file that could not be opened (missing, a folder, no
// access) from one that opened but could not be read or written whole (too
// large for memory, an I/O error, a full disk).
enum class FileStatus { ok, not_opened, failed };

// A whole file's bytes, uninitialised memory the reader fills.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};
// The whole file: its length, then all of it in one read.
FileStatus read_whole_file(const char16_t* path, size_t path_len, FileBytes& out);
// Creates the file or truncates it, then writes the n bytes.
FileStatus write_whole_file(const char16_t* path, size_t path_len, const void* bytes, size_t n);

// The usable size of a block of the C heap (malloc's), at least what was
// asked for it.
size_t heap_block_size(void* block);

// A hint that the n bytes at p, freshly allocated and about to be written
// whole, are better backed by large pages (Linux: transparent huge pages for
// the 2 MiB-aligned part, which spares a fault per 4 KiB page; Windows: the
// pages of a large region are touched on a few threads at once, so that
// their first-write faults are served in parallel; the bytes may be zeroed).
void advise_large_write(void* p, size_t n);

// Reads a whole file (read_whole_file); false when it cannot be opened or read.
bool read_file(const std::u16string& path, std::vector<uint8_t>& out);

// Whether a path names a file (not a directory) / a directory. A file whose
// attributes cannot be read for another reason than its absence (a sharing
// violation, denied access) is looked up by the directory search instead.
bool file_exists(const std::u16string& path);
bool directory_exists(const std::u16string& path);

// Dynamic libraries.
void* load_library_wide(const std::u16string& path);
void* load_library(const char* name);
void* library_symbol(void* lib, const char* name);
void* library_ordinal(void* lib, uint32_t ordinal);
void free_library(void* lib);

// Executable memory for thunks and installed code.
size_t page_size();
void* alloc_executable(size_t n);
void free_executable(void* p, size_t n);
void flush_instruction_cache(void* p, size_t n);

// Address space reserved up front and committed in steps, for a buffer that
// grows without moving (the package text while it is being inflated).
void* reserve_address_space(size_t n);
bool commit_address_space(void* p, size_t n);
void release_address_space(void* p, size_t n);

uint32_t current_thread_id();

class CriticalSection {
  public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter();
    void leave();

  private:
    alignas(8) unsigned char storage_[64];
};

// Clocks: calendar seconds since 1970, the millisecond part of the local
// clock, and a monotonic millisecond counter.
int64_t calendar_seconds();
int local_milliseconds();
double monotonic_ms();

// The local clock: date and time of day in the user's time zone.
struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime local_time();
// Local time minus UTC in minutes at a UTC instant (seconds since 1970), by
// the zone's rules for that date; any instant of years 1 to 9999 (no 32-bit
// time_t anywhere).
int local_offset_minutes(int64_t utc_seconds);

// A modal message box with an OK button. The owner is the active window's
// owner (or the active window); a null caption takes that window's title.
void message_box(const char16_t* text, const char16_t* caption);

// Standard error, UTF-8.
void write_stderr(const std::u16string& text);

}  // namespace qob::platform
