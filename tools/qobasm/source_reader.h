// Turns qobasm sources into package text.
//
// A source is package text plus comments, blank lines, indentation, labels,
// `.include`, `.resource` and any number of [METADATA] and [SOURCE] blocks
// (docs/package-format.md). The reader pastes includes, drops what is only
// for people, merges the [METADATA] blocks into one section, resolves labels
// to instruction numbers and emits the sections in the package's order:
// manifest, metadata, resources, sources. Every output line remembers the
// source line it came from, so that the package checker's findings can be
// reported as file:line.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace qob::tools {

struct Origin {
    int file = -1;  // index into SourceReader::files(); -1 for none
    int line = 0;   // 1-based; 0 for the whole file
};

struct SourceMessage {
    Origin origin;
    Severity severity;
    std::string text;
};

class SourceReader {
public:
    explicit SourceReader(std::vector<std::string> include_dirs) : include_dirs_(std::move(include_dirs)) {}

    // Reads the main source file and everything it includes. Returns false
    // when errors were found (they are in messages()).
    bool read(const std::string& path);

    // The package text (CR LF line ends, closing NUL) and, per line, where it
    // came from and whether the reader already reported an error on it.
    std::string text() const;
    const std::vector<Origin>& line_origins() const { return origins_; }
    const std::vector<bool>& line_reported() const { return reported_; }

    const std::vector<std::string>& files() const { return files_; }
    const std::vector<SourceMessage>& messages() const { return messages_; }
    size_t error_count() const;

private:
    struct OutLine {
        std::string text;
        Origin origin;
        bool reported = false;
    };
    enum class State { top, manifest, metadata, resource_name, resource_data, resource_close, source };

    void read_file(const std::string& display, const std::string& canonical, Origin from);
    void line(std::string_view raw, Origin o, const std::string& display);
    void top_line(const std::string& text, Origin o);
    void source_line(const std::string& text, Origin o);
    void directive(const std::string& text, Origin o, const std::string& display);
    void end_method();
    bool resolve(const std::string& wanted, const std::string& from_display, std::string& display,
                 std::string& canonical, Origin o);
    void close_open_section(Origin o, const char* why);
    void error(Origin o, std::string text) { messages_.push_back({o, Severity::error, std::move(text)}); }
    void finish(Origin end);

    std::vector<std::string> include_dirs_;
    std::vector<std::string> files_;
    std::vector<std::string> stack_;               // canonical paths being read
    std::map<std::string, Origin> seen_;           // canonical path -> where it was included
    std::vector<SourceMessage> messages_;

    State state_ = State::top;
    Origin section_open_;
    bool discard_ = false;  // inside a second [MANIFEST], whose lines are dropped
    bool have_manifest_ = false, have_metadata_ = false;
    std::vector<OutLine> manifest_, metadata_, resources_, sources_;
    Origin metadata_open_, metadata_close_;

    // The method being read: labels and the jumps that name them.
    bool in_method_ = false;
    int insn_count_ = 0;
    std::map<std::string, std::pair<int, Origin>> labels_;
    std::vector<std::pair<std::string, Origin>> pending_labels_;
    struct Jump {
        size_t out;  // index into sources_
        std::string prefix;
        std::string label;
        Origin origin;
    };
    std::vector<Jump> jumps_;

    std::vector<Origin> origins_;
    std::vector<bool> reported_;
    std::vector<std::string> out_;
};

}  // namespace qob::tools
