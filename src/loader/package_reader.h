// PackageReader: the cursor through which all package text is read. It cuts
// the text into NUL-terminated tokens in place, at the delimiters its settings
// split at (space, ".", ",", line end), or reads a double-quoted literal.
//
// The text may still be arriving (the loader inflates on one thread while it
// parses on another): a TextSource then says how much of it is there, and the
// reader waits at the frontier instead of reading past it. It never runs past
// the end of the text either: a token that reaches the end without its
// delimiter sets `overrun`, and a quoted literal without its closing quote on
// the line sets `bad_literal`; the section loop turns both into loading
// errors.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace qob {

namespace reader_detail {
// For each combination of the split settings (space 1, dot 2, comma 4, line
// end 8), the characters a token ends at.
using StopTables = std::array<std::array<unsigned char, 256>, 16>;
constexpr StopTables make_stop_tables() {
    StopTables t{};
    for (int m = 0; m < 16; ++m) {
        t[m][static_cast<unsigned char>(' ')] = (m & 1) != 0;
        t[m][static_cast<unsigned char>('.')] = (m & 2) != 0;
        t[m][static_cast<unsigned char>(',')] = (m & 4) != 0;
        t[m][static_cast<unsigned char>('\r')] = (m & 8) != 0;
    }
    return t;
}
alignas(64) inline constexpr StopTables kStops = make_stop_tables();
}  // namespace reader_detail

// Text that arrives in order. `wait_beyond(n)` blocks until more than n bytes
// are there or the text is complete, and returns how many bytes are there.
class TextSource {
  public:
    virtual ~TextSource() = default;
    virtual size_t wait_beyond(size_t n) = 0;
    virtual bool complete() const = 0;
};

class PackageReader {
  public:
    // `text` .. `text + size` is the whole package text including its final NUL.
    PackageReader(char* text, size_t size);
    // Text that arrives through `source` into `text`.
    PackageReader(char* text, TextSource* source);

    // Reads the next token with the current settings.
    void read() {
        if (quoted || !(split_space || split_dot || split_comma)) {
            read_other();
            return;
        }
        line_ended = empty_quote = bad_literal = false;
        token = p_;
        const unsigned char* stop = reader_detail::kStops[(split_space ? 1 : 0) | (split_dot ? 2 : 0) |
                                                          (split_comma ? 4 : 0) | (split_eol ? 8 : 0)]
                                        .data();
        // Four characters at a time while the text is surely there.
        char* p = p_;
        for (; end_ - p >= 4; p += 4) {
            if (stop[static_cast<unsigned char>(p[0])]) goto found;
            if (stop[static_cast<unsigned char>(p[1])]) {
                p += 1;
                goto found;
            }
            if (stop[static_cast<unsigned char>(p[2])]) {
                p += 2;
                goto found;
            }
            if (stop[static_cast<unsigned char>(p[3])]) {
                p += 3;
                goto found;
            }
        }
        for (;; ++p) {
            if (p >= end_) {
                read_split(p, stop);   // at the end of what is there so far
                return;
            }
            if (stop[static_cast<unsigned char>(*p)]) break;
        }
    found:
        end_token(p);
    }
    // Reads tokens until the current line has ended (the rest of a bad line).
    void skip_line();

    // settings
    bool split_space = false;
    bool split_dot = false;
    bool split_comma = false;
    bool split_eol = true;
    bool quoted = false;

    void set_line_mode() { split_space = split_dot = split_comma = false, split_eol = true; }
    void set_manifest_mode() { split_space = split_dot = split_comma = split_eol = true; }
    void set_metadata_mode() { split_space = split_eol = true, split_dot = split_comma = false; }
    void set_source_mode() { set_manifest_mode(); }

    // results
    char* token = nullptr;
    size_t token_len = 0;      // length of `token`
    bool line_ended = false;
    bool text_ended = false;   // never cleared
    bool empty_quote = false;
    bool overrun = false;      // never cleared: the text ended inside a token
    bool bad_literal = false;  // cleared by every read
    int32_t line_count = 0;

  private:
    // Makes the bytes before `p + 1` readable when the text has them; false
    // when the text ends before p (p is then at or past the end).
    bool have(const char* p) {
        return p < end_ || more(p);
    }
    bool more(const char* p);
    // Ends the token at the stop character *p; a CR also ends the line.
    void end_token(char* p) {
        if (*p == '\r') {
            end_line(p, p + 2);
            return;
        }
        *p = 0;
        token_len = static_cast<size_t>(p - token);
        p_ = p + 1;
    }
    void end_line(char* at, char* next) {
        *at = 0;
        token_len = static_cast<size_t>(at - token);
        ++line_count;
        line_ended = true;
        // The character after the CR is skipped whatever it is (the LF); the
        // one after that tells whether the text ends here.
        if (!have(next)) {
            p_ = end_;
            text_ended = true;
            return;
        }
        p_ = next;
        if (*p_ == 0) text_ended = true;
    }
    void reached_end();
    void read_other();   // quoted literals and whole lines
    void read_split(char* from, const unsigned char* stop);   // a token from `from` on, past end_

    char* base_;
    char* p_;
    char* end_;   // bytes before end_ are there; when complete, end_ is the final NUL
    TextSource* source_ = nullptr;
};

}  // namespace qob
