// PackageReader: the cursor through which all package text is read. It cuts
// the text into NUL-terminated tokens in place, at the delimiters its settings
// split at (space, ".", ",", line end), or reads a double-quoted literal.
//
// Unlike a plain scan, it never runs past the end of the text: a token that
// reaches the end without its delimiter sets `overrun`, and a quoted literal
// without its closing quote on the line sets `bad_literal`; the section loop
// turns both into loading errors.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

class PackageReader {
  public:
    // `text` .. `text + size` is the whole package text including its final NUL.
    PackageReader(char* text, size_t size);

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

    bool at_end() const { return p_ >= end_; }

  private:
    void end_line(char* at, char* next);
    char* p_;
    char* end_;   // the final NUL
};

}  // namespace qob
