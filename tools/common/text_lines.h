// Package text as lines, and the sections those lines form.
//
// Exact package text: every line ends with CR LF and the last CR LF is
// followed by one NUL byte, the only NUL of the text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace qob::tools {

// True when `text` has the exact form above (no check of the contents).
bool is_exact_package_text(std::string_view text);

// Splits exact package text into its lines (without CR LF). On a text that
// does not have the exact form, returns false with a message; `error_line`
// is the 0-based index of the offending line (or kNoLine).
bool split_package_text(std::string_view text, std::vector<std::string_view>& lines, std::string& error,
                        size_t& error_line);

enum class SectionKind { manifest, metadata, resource, source };

const char* section_open_marker(SectionKind kind);
const char* section_close_marker(SectionKind kind);

struct Section {
    SectionKind kind;
    size_t open;   // index of the opening marker line
    size_t close;  // index of the closing line; when not closed, the first line after the contents
    bool closed = false;
};

// Finds the sections of a package text. Structural faults (lines outside any
// section, unterminated sections, markers out of place) go to `diag` when it
// is given; the walk always goes on, so that tools can show what is there.
std::vector<Section> find_sections(const std::vector<std::string_view>& lines, Diagnostics* diag);

}  // namespace qob::tools
