/*
 * Splits package text into lines and groups those lines into sections. The text must use CR LF
 * line ends and finish with CR LF and one NUL; split_package_text() enforces this and hands out
 * views into the text, which must therefore outlive the lines. find_sections() then works on line
 * indexes alone and keeps going after most errors, so that one run can report several.
 */
#include "text_lines.h"

#include "loader/opcodes.h"

namespace qob::tools {

bool is_exact_package_text(std::string_view text) {
    // The explicit length 3 is needed because a view built from the bare literal would stop at the
    // NUL. The shortest text accepted is CR LF NUL.
    if (text.size() < 3 || text.substr(text.size() - 3) != std::string_view("\r\n\0", 3)) return false;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c == '\0') return false;
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
        if (c == '\r' && text[i + 1] != '\n') return false;
    }
    return true;
}

// On failure lines is left empty and error says why. error_line is the zero-based line holding the
// bad byte, or kNoLine when the text as a whole is at fault.
bool split_package_text(std::string_view text, std::vector<std::string_view>& lines, std::string& error,
                        size_t& error_line) {
    lines.clear();
    error_line = kNoLine;
    if (text.empty()) {
        error = "the package text is empty";
        return false;
    }
    if (text.back() != '\0') {
        error = "the package text does not end with a NUL byte";
        return false;
    }
    if (text.size() < 3 || text[text.size() - 3] != '\r' || text[text.size() - 2] != '\n') {
        error = "the package text does not end with CR LF before its closing NUL";
        return false;
    }
    size_t start = 0;
    size_t end = text.size() - 1;  // position of the closing NUL
    for (size_t i = 0; i < end; ++i) {
        char c = text[i];
        // Reading i + 1 stays in bounds because i is below end, the index of the closing NUL. For
        // "a", CR LF, "b", CR LF, NUL, the views are taken at i = 1 and i = 4, and start finishes
        // on the NUL with nothing left over.
        if (c == '\r' && text[i + 1] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 2;
            ++i;
        } else if (c == '\0' || c == '\r' || c == '\n') {
            error_line = lines.size();
            error = c == '\0' ? "a NUL byte inside the package text"
                    : c == '\r' ? "a carriage return without a line feed"
                                : "a line feed without a carriage return";
            lines.clear();
            return false;
        }
    }
    return true;
}

const char* section_open_marker(SectionKind kind) {
    switch (kind) {
        case SectionKind::manifest: return "[MANIFEST]";
        case SectionKind::metadata: return "[METADATA]";
        case SectionKind::resource: return "[RESOURCE]";
        case SectionKind::source: return "[SOURCE]";
    }
    return "";
}

const char* section_close_marker(SectionKind kind) {
    switch (kind) {
        case SectionKind::manifest: return "[/MANIFEST]";
        case SectionKind::metadata: return "[/METADATA]";
        case SectionKind::resource: return "[/RESOURCE]";
        case SectionKind::source: return "[/SOURCE]";
    }
    return "";
}

// The whole line must equal a marker; a trailing space is enough to miss. kind is set only when
// the result is true.
static bool open_marker(std::string_view line, SectionKind& kind) {
    for (SectionKind k : {SectionKind::manifest, SectionKind::metadata, SectionKind::resource, SectionKind::source})
        if (line == section_open_marker(k)) {
            kind = k;
            return true;
        }
    return false;
}

// diag may be null, which gives the same sections without reports. An unclosed section is returned
// too, with closed false and close one past its last line, so loops from open + 1 to close work
// either way.
std::vector<Section> find_sections(const std::vector<std::string_view>& lines, Diagnostics* diag) {
    std::vector<Section> out;
    size_t i = 0;
    while (i < lines.size()) {
        SectionKind kind;
        std::string_view line = lines[i];
        if (!open_marker(line, kind)) {
            if (diag) {
                if (line.empty())
                    diag->error(i, "empty line where a section marker is expected (the loader stops reading here)");
                else {
                    std::string first(line.substr(0, line.find(' ')));
                    if (find_opcode(first.c_str()))
                        diag->error(i, "instruction outside [SOURCE]");
                    else
                        diag->error(i, "line outside any section: '" + std::string(line.substr(0, 60)) + "'");
                }
            }
            ++i;
            continue;
        }
        Section s{kind, i, lines.size()};
        if (kind == SectionKind::resource) {
            // Name line, data line, closing line: fixed positions.
            if (i + 3 < lines.size()) {
                s.close = i + 3;
                s.closed = true;
                if (lines[s.close] != "[/RESOURCE]" && diag)
                    diag->error(s.close, "[RESOURCE] block: the line after the data line must be [/RESOURCE]");
            } else if (diag) {
                diag->error(i, "unterminated [RESOURCE] block (needs a name line, a data line and [/RESOURCE])");
            }
        } else {
            const char* close = section_close_marker(kind);
            size_t j = i + 1;
            for (; j < lines.size(); ++j) {
                if (lines[j] == close) break;
                SectionKind other;
                if (open_marker(lines[j], other)) break;  // a new section starts: this one was never closed
            }
            if (j < lines.size() && lines[j] == close) {
                s.close = j;
                s.closed = true;
            } else {
                if (diag)
                    diag->error(i, std::string("unterminated ") + section_open_marker(kind) + " section");
                s.close = j;  // the next opening marker or the end
                out.push_back(s);
                // Resumes on the line that ended the search, not after it, so a new opening marker
                // starts its own section.
                i = j;
                continue;
            }
        }
        out.push_back(s);
        // Only a [RESOURCE] block cut short by the end of the text gets here unclosed, and its
        // close is already the line count.
        if (!s.closed) break;
        i = s.close + 1;
    }
    return out;
}

}  // namespace qob::tools
