// The file access of the runtime (platform.h): whole-file reads and
// create/truncate writes with UTF-16 paths, the opened-or-failed results,
// and the sharing rule (a file another opener holds open for reading and
// writing can still be read and rewritten).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/utf8.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace qob;
using platform::FileStatus;

namespace {

// The name is given as UTF-8 and is appended to the folder with no separator, so the folder must
// already end in one. GetTempPathW returns a path with its trailing backslash.
std::u16string temp_path(const char* name) {
#ifdef _WIN32
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::u16string p(reinterpret_cast<const char16_t*>(dir));
#else
    std::u16string p = u"/tmp/";
#endif
    std::string n = std::string("qob_files_test_") + name;
    return p + utf8_to_u16string(n.data(), n.size());
}

// Assigns by size and not up to a NUL, so zero bytes in the file survive. On failure out keeps its
// earlier content.
FileStatus read(const std::u16string& path, std::string& out) {
    platform::FileBytes b;
    FileStatus s = platform::read_whole_file(path.data(), path.size(), b);
    if (s == FileStatus::ok) out.assign(reinterpret_cast<const char*>(b.data.get()), b.size);
    return s;
}

FileStatus write(const std::u16string& path, const std::string& bytes) {
    return platform::write_whole_file(path.data(), path.size(), bytes.data(), bytes.size());
}

}  // namespace

TEST(PlatformFiles, WriteTruncatesAndReadGetsEveryByte) {
    std::u16string path = temp_path("\u00E9\u65E5.bin");   // a path that is not ASCII
    std::string bytes(70000, '\0');
    // 7 is odd, so the values run through all 256 byte values, among them NUL, CR, LF and 0x1A. A
    // text-mode open or a read that stops at NUL would change the result.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_EQ(write(path, bytes), FileStatus::ok);
    std::string got;
    ASSERT_EQ(read(path, got), FileStatus::ok);
    EXPECT_EQ(got, bytes);
    // The file still holds 70000 bytes here. A write that did not truncate would leave 69998 old
    // bytes after "ab".
    ASSERT_EQ(write(path, "ab"), FileStatus::ok);
    ASSERT_EQ(read(path, got), FileStatus::ok);
    EXPECT_EQ(got, "ab");
    // Zero bytes is a valid content: both calls report ok, and the empty result replaces the "ab"
    // left in got.
    ASSERT_EQ(write(path, ""), FileStatus::ok);
    ASSERT_EQ(read(path, got), FileStatus::ok);
    EXPECT_EQ(got, "");
    std::string narrow = u16_to_utf8_string(path.data(), path.size());
#ifdef _WIN32
    DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));
#else
    std::remove(narrow.c_str());
#endif
}

TEST(PlatformFiles, WhatCannotBeOpened) {
    std::string got;
    // The name puts the file in a folder qob_files_test_missing that this test never creates, so
    // the write also shows that parent folders are not made on demand.
    std::u16string missing = temp_path("missing/none.txt");
    EXPECT_EQ(read(missing, got), FileStatus::not_opened);
    EXPECT_EQ(write(missing, "x"), FileStatus::not_opened);   // no such folder
#ifdef _WIN32
    std::u16string folder = u"C:\\windows";
#else
    std::u16string folder = u"/tmp";
#endif
    // POSIX lets a directory be opened for reading, so there this result needs more than a
    // successful open.
    EXPECT_EQ(read(folder, got), FileStatus::not_opened);
    EXPECT_EQ(write(folder, "x"), FileStatus::not_opened);
    std::u16string with_nul = temp_path("a");
    // The NUL is added as one character because a literal would end at it. Code that treated the
    // path as a C string would see only the part up to "a", and the write would create that file.
    with_nul += u'\0';
    with_nul += u"b";
    EXPECT_EQ(read(with_nul, got), FileStatus::not_opened);
    EXPECT_EQ(write(with_nul, "x"), FileStatus::not_opened);
    EXPECT_EQ(read(u"", got), FileStatus::not_opened);
}

#ifdef _WIN32
TEST(PlatformFiles, OtherOpenersMayReadAndWriteMeanwhile) {
    std::u16string path = temp_path("shared.txt");
    ASSERT_EQ(write(path, "first"), FileStatus::ok);
    // Another opener that shares reading and writing (as a text editor would).
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // This handle stays open through the calls below. Windows checks sharing both ways, so each
    // later open must itself share writing with this one.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string got;
    EXPECT_EQ(read(path, got), FileStatus::ok);
    EXPECT_EQ(got, "first");
    EXPECT_EQ(write(path, "second"), FileStatus::ok);
    EXPECT_EQ(read(path, got), FileStatus::ok);
    EXPECT_EQ(got, "second");
    // The handle was opened without delete sharing, so the file can be deleted only after it is
    // closed.
    CloseHandle(h);
    DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));
}
#endif
