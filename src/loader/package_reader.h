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
#include <cstddef>
#include <cstdint>

namespace qob {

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
    void read();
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
    void end_line(char* at, char* next);
    void reached_end();

    char* base_;
    char* p_;
    char* end_;   // bytes before end_ are there; when complete, end_ is the final NUL
    TextSource* source_ = nullptr;
};

}  // namespace qob
