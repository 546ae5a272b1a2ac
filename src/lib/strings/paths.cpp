// File paths (the backslash is the only separator), the current directory,
// and whether a file or directory exists.
#include <cstring>
#include <string>

#include "lib/std_group.h"
#include "lib/strings/cells.h"
#include "lib/strings/functions.h"
#include "platform/platform.h"

namespace qob {

namespace {

int32_t last_backslash(const RtString& s, int32_t lowest) {
    for (int32_t i = s.len - 1; i >= lowest; --i)
        if (s.data[i] == u'\\') return i;
    return -1;
}

void keep_range(RtString& s, int32_t from, int32_t to) {
    if (from > 0) std::memmove(s.data, s.data + from, static_cast<size_t>(to - from) * sizeof(char16_t));
    cut(s, to - from);
}

// A path with a zero unit names nothing (the system would read it only up
// to that unit).
std::u16string path_text(const RtString& s) {
    std::u16string p(s.chars(), static_cast<size_t>(s.len));
    if (p.find(u'\0') != std::u16string::npos) p.clear();
    return p;
}

}  // namespace

// ExtractFileExt(path): from the first full stop after the last backslash
// up to the first backslash, slash, space, comma or percent sign after it;
// empty without a full stop.
void std_extract_file_ext(CallFrame* f) {
    RtString& s = top_string(f->stack);
    if (!s.data) return;
    int32_t dot = last_backslash(s, 0) + 1;
    while (dot < s.len && s.data[dot] != u'.') ++dot;
    int32_t end = dot;
    while (end < s.len) {
        char16_t c = s.data[end];
        if (c == u'\\' || c == u'/' || c == u' ' || c == u',' || c == u'%') break;
        ++end;
    }
    keep_range(s, dot, end);
}

// ExtractFileName(path): the text after the last backslash; the whole path
// when its only backslash (if any) is the first unit.
void std_extract_file_name(CallFrame* f) {
    RtString& s = top_string(f->stack);
    if (!s.data) return;
    int32_t b = last_backslash(s, 1);
    if (b > 0) keep_range(s, b + 1, s.len);
}

// ExtractFileDir(path): the text before the last backslash; the whole path
// when it has none.
void std_extract_file_dir(CallFrame* f) {
    RtString& s = top_string(f->stack);
    if (!s.data) return;
    int32_t b = last_backslash(s, 0);
    if (b >= 0) cut(s, b);
}

// ExtractFileDrive(path): "C:" when the first colon is the second unit,
// else the empty string.
void std_extract_file_drive(CallFrame* f) {
    RtString& s = top_string(f->stack);
    if (!s.data) return;
    int32_t colon = 0;
    while (colon < s.len && s.data[colon] != u':') ++colon;
    cut(s, colon == 1 ? 2 : 0);
}

// GetCurrentDir -> the process's current directory, empty on failure.
void std_get_current_dir(CallFrame* f) {
    std::u16string d = platform::current_directory();
    push_string(f->stack, d.data(), d.size());
}

// DirectoryExists(path) -> whether the path names a directory.
void std_directory_exists(CallFrame* f) { std_directory_exists_source(f, top_string(f->stack)); }

void std_directory_exists_source(CallFrame* f, const RtString& path) {
    std::u16string p = path_text(path);
    top_cell(f->stack).set_bool(!p.empty() && platform::directory_exists(p));
}

// FileExists(path) -> whether the path names a file (a directory is none).
void std_file_exists(CallFrame* f) { std_file_exists_source(f, top_string(f->stack)); }

void std_file_exists_source(CallFrame* f, const RtString& path) {
    std::u16string p = path_text(path);
    top_cell(f->stack).set_bool(!p.empty() && platform::file_exists(p));
}

}  // namespace qob
