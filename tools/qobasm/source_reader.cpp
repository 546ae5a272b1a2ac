/*
 * Turns a source and its includes into package text with a state machine that tracks the open
 * section. read() starts read_file, which hands each line to line() for cleaning and then to
 * directive, top_line or source_line by state. An include recurses into read_file with the same
 * state, so a section can span files. Lines collect in one list per section, and finish() joins
 * them in package order with matching origins and reported flags, so text() is useful only after
 * read(). Errors are recorded and reading goes on. State is not reset, so one object serves one
 * read().
 */
#include "source_reader.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "files.h"
#include "loader/opcodes.h"
#include "text_lines.h"

namespace qob::tools {

namespace fs = std::filesystem;

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Runs of blanks become one space: the loader splits at every single space.
static std::string collapse(std::string_view s) {
    std::string out;
    bool blank = false;
    for (char c : trim(s)) {
        if (is_blank(c)) {
            blank = true;
            continue;
        }
        // The space is written only once another character follows, so "a \t b" becomes "a b".
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// Cuts a comment: ';' at the start or after a blank, outside double quotes.
static std::string_view strip_comment(std::string_view s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        // A ';' inside quotes or joined to a word stays: "a;b" is kept whole, while "a ;b" is cut
        // to "a ". After an unclosed quote nothing more is cut.
        if (s[i] == '"') quoted = !quoted;
        if (s[i] == ';' && !quoted && (i == 0 || is_blank(s[i - 1]))) return s.substr(0, i);
    }
    return s;
}

// Compares the whole cleaned line, so a marker with other text beside it is not a marker.
static bool open_marker(std::string_view s) {
    return s == "[MANIFEST]" || s == "[METADATA]" || s == "[RESOURCE]" || s == "[SOURCE]";
}
static bool close_marker(std::string_view s) {
    return s == "[/MANIFEST]" || s == "[/METADATA]" || s == "[/RESOURCE]" || s == "[/SOURCE]";
}

// Without a blank the search gives npos and the whole text is the word; empty text gives an empty
// word.
static std::string first_word(std::string_view s) { return std::string(s.substr(0, s.find_first_of(" \t"))); }

size_t SourceReader::error_count() const {
    size_t n = 0;
    for (const auto& m : messages_) n += m.severity == Severity::error;
    return n;
}

bool SourceReader::read(const std::string& path) {
    // The canonical path identifies a file however it is spelled or linked, while the path as
    // given is kept for messages.
    char* rp = realpath(path.c_str(), nullptr);
    if (!rp) {
        // The name is added even on failure, because the error's file index 0 must refer to an
        // entry.
        files_.push_back(path);
        error({0, 0}, "cannot open the source file");
        return false;
    }
    std::string canonical(rp);
    std::free(rp);
    // The default origin, file -1, marks the main source as included from nowhere.
    read_file(path, canonical, Origin{});
    finish(Origin{0, 0});
    return error_count() == 0;
}

void SourceReader::read_file(const std::string& display, const std::string& canonical, Origin from) {
    // Taken before the push so that it is this file's own slot. Nested includes add later slots
    // without disturbing it.
    int index = static_cast<int>(files_.size());
    files_.push_back(display);
    // Entered before reading and never removed, which is how both cycles and repeated includes are
    // found.
    seen_[canonical] = from;
    std::string data, err;
    if (!tools::read_file(display, data, err, size_t(64) << 20)) {
        // An unreadable include is reported at its directive; the main source has none, so the
        // error names the file itself.
        error(from.file < 0 ? Origin{index, 0} : from, err);
        return;
    }
    stack_.push_back(canonical);
    std::string_view rest(data);
    // A UTF-8 byte order mark would otherwise stick to the first line and keep a section marker
    // there from matching.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    int number = 0;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view raw = rest.substr(0, nl);
        // A last line without a newline is still read, and a final newline adds no empty line
        // after it.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        ++number;
        // Accepts CR LF sources. Any other carriage return is rejected below, since CR LF ends
        // lines in the package text, just as NUL closes it.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        Origin o{index, number};
        if (raw.find('\0') != std::string_view::npos) {
            error(o, "a NUL byte in the source");
            continue;
        }
        if (raw.find('\r') != std::string_view::npos) {
            error(o, "a carriage return inside the line");
            continue;
        }
        line(raw, o, display);
    }
    stack_.pop_back();
}

void SourceReader::line(std::string_view raw, Origin o, const std::string& display) {
    std::string_view s = trim(raw);
    // Resource lines keep their inner blanks, and a leading '.' there is data, not a directive.
    bool resource = state_ == State::resource_name || state_ == State::resource_data || state_ == State::resource_close;
    // Manifest entries and ldstr keep blanks and semicolons inside their quotes, so they must not
    // go through strip_comment and collapse as a whole.
    bool quoted_mode = (state_ == State::manifest && !s.empty() && s[0] != '[' && s[0] != '.' && s[0] != ';') ||
                       (state_ == State::source && first_word(s) == "ldstr");
    std::string text;
    if (quoted_mode && s.find('"') != std::string_view::npos) {
        // The literal runs to the line's last double quote; only a comment
        // may follow it.
        size_t last = s.rfind('"');
        std::string_view after = trim(s.substr(last + 1));
        if (!after.empty() && after[0] != ';') {
            error(o, "only a comment may follow the closing double quote");
            return;
        }
        // From first to last quote everything is kept, inner quotes included: ldstr  "a  ; b" ;
        // note becomes ldstr "a  ; b".
        size_t first = s.find('"');
        std::string head = collapse(s.substr(0, first));
        if (head.empty() || head.find(' ') != std::string::npos) {
            error(o, state_ == State::manifest ? "manifest line: expected 'key \"value\"'"
                                               : "ldstr: expected ldstr \"text\"");
            return;
        }
        // Reached when the single quote ends the line or only a comment follows it; other text
        // after it was refused above.
        if (first == last) {
            error(o, "the double-quoted text is not closed");
            return;
        }
        text = head + " " + std::string(s.substr(first, last - first + 1));
    } else if (resource) {
        text = std::string(trim(strip_comment(s)));
    } else {
        text = collapse(strip_comment(s));
    }
    if (text.empty()) return;

    if (!resource && text[0] == '.') {
        directive(text, o, display);
        return;
    }
    switch (state_) {
        case State::top:
            top_line(text, o);
            return;
        case State::manifest:
            if (text == "[/MANIFEST]") {
                // The closing line of a discarded manifest is dropped with the rest, so the output
                // holds one manifest.
                if (!discard_) manifest_.push_back({text, o});
                state_ = State::top;
            } else if (open_marker(text) || close_marker(text)) {
                // The missing end is reported and the state returns to top, so top_line can treat
                // this marker as if the section had been closed.
                close_open_section(o, "[MANIFEST]");
                top_line(text, o);
            } else if (!discard_) {
                manifest_.push_back({text, o});
            }
            return;
        case State::metadata:
            if (text == "[/METADATA]") {
                // Blocks are merged, so the last closing line gives the origin of the single
                // [/METADATA] that finish() emits. The markers themselves are not stored.
                metadata_close_ = o;
                state_ = State::top;
            } else if (open_marker(text) || close_marker(text)) {
                close_open_section(o, "[METADATA]");
                top_line(text, o);
            } else {
                metadata_.push_back({text, o});
            }
            return;
        case State::resource_name:
            resources_.push_back({text, o});
            state_ = State::resource_data;
            return;
        case State::resource_data:
            if (text == "[/RESOURCE]") {  // an empty resource: its blank data line was dropped
                resources_.push_back({"", o});
                resources_.push_back({text, o});
                state_ = State::top;
                return;
            }
            resources_.push_back({text, o});
            state_ = State::resource_close;
            return;
        case State::resource_close:
            // The closing line is emitted whatever was found, so a resource keeps its four lines:
            // marker, name, data, marker. The flag set below keeps the checker from reporting the
            // same line again.
            resources_.push_back({"[/RESOURCE]", o});
            state_ = State::top;
            if (text != "[/RESOURCE]") {
                error(o, "expected [/RESOURCE] after the resource's data line");
                resources_.back().reported = true;
            }
            return;
        case State::source:
            source_line(text, o);
            return;
    }
}

void SourceReader::top_line(const std::string& text, Origin o) {
    // Kept so that an unterminated section can be reported where it began.
    section_open_ = o;
    if (text == "[MANIFEST]") {
        state_ = State::manifest;
        if (have_manifest_) {
            error(o, "a second [MANIFEST] section");
            discard_ = true;
        } else {
            have_manifest_ = true;
            discard_ = false;
            manifest_.push_back({text, o});
        }
    } else if (text == "[METADATA]") {
        state_ = State::metadata;
        // Only the first block gives the origin of the merged section's opening line.
        if (!have_metadata_) metadata_open_ = o;
        have_metadata_ = true;
    } else if (text == "[RESOURCE]") {
        state_ = State::resource_name;
        resources_.push_back({text, o});
    } else if (text == "[SOURCE]") {
        state_ = State::source;
        in_method_ = false;
        sources_.push_back({text, o});
    } else if (close_marker(text)) {
        error(o, text + " without an open section");
    } else if (text[0] == '@') {
        error(o, "label outside [SOURCE]");
    } else if (find_opcode(first_word(text).c_str())) {
        // The opcode lookup only selects a clearer message; the line is an error either way.
        error(o, "instruction outside [SOURCE]");
    } else {
        error(o, "line outside any section: '" + text.substr(0, 60) + "'");
    }
}

void SourceReader::source_line(const std::string& text, Origin o) {
    if (text == "[/SOURCE]") {
        // No further method header will come in this section, so the last method's jumps are
        // resolved here.
        end_method();
        sources_.push_back({text, o});
        state_ = State::top;
        return;
    }
    if (open_marker(text) || close_marker(text)) {
        close_open_section(o, "[SOURCE]");
        top_line(text, o);
        return;
    }
    if (text[0] == '@') {
        // The first forbidden character must be the closing colon. "@loop:" has 6 characters and
        // its first match at index 5, so it passes; "@a b:" matches the space at 2 and fails.
        if (text.size() < 3 || text.back() != ':' || text.find_first_of(" :;\"") != text.size() - 1) {
            error(o, "a label line holds only the label, as '@name:'");
            return;
        }
        std::string name = text.substr(0, text.size() - 1);
        if (!in_method_) {
            error(o, "label " + name + " before the first method header of the section");
            return;
        }
        auto it = labels_.find(name);
        // Labels already bound to an instruction and those still waiting for one are both
        // searched, so two equal labels in a row are caught too.
        const Origin* first = it != labels_.end() ? &it->second.second : nullptr;
        for (const auto& p : pending_labels_)
            if (p.first == name) first = &p.second;
        if (first) {
            error(o, "duplicate label " + name + " (first defined at " + files_[static_cast<size_t>(first->file)] +
                         ":" + std::to_string(first->line) + ")");
            return;
        }
        pending_labels_.emplace_back(name, o);
        return;
    }
    std::string mnem = first_word(text);
    // A header ends the previous method and is not counted as an instruction.
    if (mnem == "method") {
        end_method();
        in_method_ = true;
        sources_.push_back({text, o});
        return;
    }
    // Numbering starts at 1 in each method. Every waiting label gets this number, so several
    // labels can mark one instruction; a label before the third gets 3.
    ++insn_count_;
    for (const auto& p : pending_labels_) labels_[p.first] = {insn_count_, p.second};
    pending_labels_.clear();
    const OpcodeInfo* op = find_opcode(mnem.c_str());
    size_t sp = text.find(' ');
    // Only jumps with an '@' operand are recorded; numeric operands pass unchanged. Cleaning
    // removed trailing blanks, so a character follows the space. The jump is stored before the
    // push below, when sources_.size() is the index its line will take.
    if (op && is_jump(op->number) && sp != std::string::npos && text[sp + 1] == '@')
        jumps_.push_back({sources_.size(), text.substr(0, sp + 1), text.substr(sp + 1), o});
    sources_.push_back({text, o});
}

// Resolves jumps once the whole method is known, which lets them point forward. Labels are
// cleared, so the same name can be used again in the next method.
void SourceReader::end_method() {
    for (const auto& p : pending_labels_)
        error(p.second, "label " + p.first + " marks no instruction (a label marks the next instruction of its method)");
    pending_labels_.clear();
    for (const Jump& j : jumps_) {
        auto it = labels_.find(j.label);
        if (it == labels_.end()) {
            error(j.origin, "unknown label " + j.label);
            // The line keeps its '@' operand, and the flag suppresses the checker's findings on
            // it.
            sources_[j.out].reported = true;
        } else {
            // With the prefix "op " and a label bound to 3, the line becomes "op 3".
            sources_[j.out].text = j.prefix + std::to_string(it->second.first);
        }
    }
    jumps_.clear();
    labels_.clear();
    in_method_ = false;
    insn_count_ = 0;
}

// Reports the section at its opening line and supplies the lines it lacks, so what follows can
// still be read and checked.
void SourceReader::close_open_section(Origin o, const char* name) {
    error(section_open_, std::string("unterminated ") + name + " section" +
                             (o.file >= 0 && o.line > 0
                                  ? " (the next section starts at " + files_[static_cast<size_t>(o.file)] + ":" +
                                        std::to_string(o.line) + ")"
                                  : ""));
    switch (state_) {
        case State::manifest:
            if (!discard_) manifest_.push_back({"[/MANIFEST]", o});
            break;
        // Each case adds one missing line and falls through: without a name, the name, data and
        // closing line are added; without data, the last two.
        case State::resource_name:
            resources_.push_back({"", o});
            [[fallthrough]];
        case State::resource_data:
            resources_.push_back({"", o});
            [[fallthrough]];
        case State::resource_close:
            resources_.push_back({"[/RESOURCE]", o});
            break;
        case State::source:
            end_method();
            sources_.push_back({"[/SOURCE]", o});
            break;
        // Nothing to add, because finish() writes the metadata markers.
        case State::metadata:
        case State::top:
            break;
    }
    state_ = State::top;
}

// Splits quoted arguments: "a" "b c" gives a and b c. Unquoted text, an open quote or two
// arguments without a blank between them fail. No arguments at all succeeds, so callers check the
// count.
static bool directive_args(std::string_view s, std::vector<std::string>& args) {
    size_t i = 0;
    while (i < s.size()) {
        if (is_blank(s[i])) {
            ++i;
            continue;
        }
        if (s[i] != '"') return false;
        size_t end = s.find('"', i + 1);
        if (end == std::string_view::npos) return false;
        args.emplace_back(s.substr(i + 1, end - i - 1));
        i = end + 1;
        if (i < s.size() && !is_blank(s[i])) return false;
    }
    return true;
}

void SourceReader::directive(const std::string& text, Origin o, const std::string& display) {
    std::string word = first_word(text);
    std::vector<std::string> args;
    bool ok = directive_args(std::string_view(text).substr(word.size()), args);
    if (word == ".include") {
        if (!ok || args.size() != 1 || args[0].empty()) {
            error(o, "expected .include \"path\"");
            return;
        }
        std::string path, canonical;
        if (!resolve(args[0], display, path, canonical, o)) return;
        auto seen = seen_.find(canonical);
        if (seen != seen_.end()) {
            bool cycle = false;
            // A file still on the stack is including itself, directly or through others; one seen
            // but no longer on it was read to its end or could not be read.
            for (const auto& s : stack_) cycle |= s == canonical;
            if (cycle)
                error(o, "include cycle: '" + path + "' is already being read");
            else
                error(o, "'" + path + "' is included a second time" +
                             (seen->second.file >= 0 ? " (first at " + files_[static_cast<size_t>(seen->second.file)] +
                                                           ":" + std::to_string(seen->second.line) + ")"
                                                     : " (it is the main source)"));
            return;
        }
        // The open section and method carry over into the included file and back, as if its lines
        // stood here.
        read_file(path, canonical, o);
        return;
    }
    if (word == ".resource") {
        if (!ok || args.size() != 2 || args[1].empty()) {
            error(o, "expected .resource \"name\" \"path\"");
            return;
        }
        // A .resource emits a complete section of its own, which cannot be nested in another.
        if (state_ != State::top) {
            error(o, ".resource belongs outside the sections");
            return;
        }
        std::string path, canonical, data, err;
        if (!resolve(args[1], display, path, canonical, o)) return;
        if (!tools::read_file(path, data, err, size_t(64) << 20)) {
            error(o, err);
            return;
        }
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        hex.reserve(data.size() * 2);
        // Unsigned bytes keep the table index between 0 and 15; the byte 0x3F becomes "3F".
        for (unsigned char c : data) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        // All four lines carry the directive's origin, so a finding on the data points to the
        // .resource line.
        resources_.push_back({"[RESOURCE]", o});
        resources_.push_back({args[0], o});
        resources_.push_back({std::move(hex), o});
        resources_.push_back({"[/RESOURCE]", o});
        return;
    }
    error(o, "unknown directive '" + word + "' (qobasm knows .include and .resource)");
}

bool SourceReader::resolve(const std::string& wanted, const std::string& from_display, std::string& display,
                           std::string& canonical, Origin o) {
    std::vector<fs::path> candidates;
    fs::path w(wanted);
    if (w.is_absolute()) {
        candidates.push_back(w);
    } else {
        // The including file's directory comes before the -I directories, which are tried in the
        // order given; the first regular file wins.
        candidates.push_back(fs::path(from_display).parent_path() / w);
        for (const auto& dir : include_dirs_) candidates.push_back(fs::path(dir) / w);
    }
    std::string looked;
    for (const auto& c : candidates) {
        // Dots are resolved in the text alone, so "inc/../x" is tried as "x".
        fs::path p = c.lexically_normal();
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            char* rp = realpath(p.c_str(), nullptr);
            if (!rp) continue;
            canonical = rp;
            std::free(rp);
            display = p.string();
            return true;
        }
        looked += (looked.empty() ? "" : ", ") + p.string();
    }
    error(o, "cannot find '" + wanted + "' (looked for " + looked + ")");
    return false;
}

void SourceReader::finish(Origin end) {
    if (state_ != State::top) close_open_section(end, state_ == State::manifest   ? "[MANIFEST]"
                                                      : state_ == State::metadata ? "[METADATA]"
                                                      : state_ == State::source   ? "[SOURCE]"
                                                                                  : "[RESOURCE]");
    // Reported only when nothing else was, since an earlier error already explains the empty
    // result.
    if (manifest_.empty() && !have_metadata_ && resources_.empty() && sources_.empty() && error_count() == 0)
        error({0, 0}, "the source holds no sections");
    // The three lists must grow together, because callers look up origins and reported flags by
    // package line index.
    auto add = [&](const std::vector<OutLine>& v) {
        for (const auto& l : v) {
            out_.push_back(l.text);
            origins_.push_back(l.origin);
            reported_.push_back(l.reported);
        }
    };
    add(manifest_);
    // A package with sources gets a [METADATA] section even if the source has none; its two lines
    // then keep the default origin, file -1.
    if (have_metadata_ || !sources_.empty()) {
        out_.push_back("[METADATA]");
        origins_.push_back(metadata_open_);
        reported_.push_back(false);
        add(metadata_);
        out_.push_back("[/METADATA]");
        origins_.push_back(metadata_close_);
        reported_.push_back(false);
    }
    add(resources_);
    add(sources_);
}

std::string SourceReader::text() const {
    std::string t;
    // Starts at 1 for the closing NUL, and each line adds 2 for CR LF.
    size_t n = 1;
    for (const auto& l : out_) n += l.size() + 2;
    t.reserve(n);
    for (const auto& l : out_) {
        t += l;
        t += "\r\n";
    }
    t += '\0';
    return t;
}

}  // namespace qob::tools
