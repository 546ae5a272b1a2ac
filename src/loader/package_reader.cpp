#include "loader/package_reader.h"

#include <cstring>

namespace qob {

namespace {
enum : unsigned { kSpace = 1, kDot = 2, kComma = 4, kCr = 8, kNul = 16 };
struct CharClass {
    unsigned char bits[256] = {};
    CharClass() {
        bits[static_cast<unsigned char>(' ')] = kSpace;
        bits[static_cast<unsigned char>('.')] = kDot;
        bits[static_cast<unsigned char>(',')] = kComma;
        bits[static_cast<unsigned char>('\r')] = kCr;
        bits[0] = kNul;
    }
};
const CharClass kClass;
}  // namespace

PackageReader::PackageReader(char* text, size_t size) : p_(text), end_(text + (size ? size - 1 : 0)) {}

void PackageReader::end_line(char* at, char* next) {
    *at = 0;
    token_len = static_cast<size_t>(at - token);
    ++line_count;
    line_ended = true;
    p_ = next > end_ ? end_ : next;
    if (p_ >= end_ || *p_ == 0) text_ended = true;
}

void PackageReader::read() {
    line_ended = false;
    empty_quote = false;
    bad_literal = false;
    if (!quoted) {
        token = p_;
        if (split_eol && !split_space && !split_dot && !split_comma) {
            // Whole lines (resource data can be megabytes of hex): find the CR at once.
            if (auto* cr = static_cast<char*>(std::memchr(p_, '\r', static_cast<size_t>(end_ - p_)))) {
                end_line(cr, cr + 2);
                return;
            }
            token_len = static_cast<size_t>(end_ - token);
            p_ = end_;
            overrun = text_ended = true;
            return;
        }
        // One table lookup per character: the delimiters this read splits at,
        // and NUL, which ends the scan (the text's final NUL, or a stray one).
        const unsigned mask = (split_space ? kSpace : 0u) | (split_dot ? kDot : 0u) | (split_comma ? kComma : 0u) |
                              (split_eol ? kCr : 0u) | kNul;
        for (char* p = p_;; ++p) {
            unsigned k = kClass.bits[static_cast<unsigned char>(*p)] & mask;
            if (!k) continue;
            if (k == kNul) {
                if (p >= end_) break;
                continue;   // a NUL inside the text is an ordinary character
            }
            if (k == kCr) {
                end_line(p, p + 2);
                return;
            }
            *p = 0;
            token_len = static_cast<size_t>(p - token);
            p_ = p + 1;
            return;
        }
        // The text ended inside this token.
        token_len = static_cast<size_t>(end_ - token);
        p_ = end_;
        overrun = text_ended = true;
        return;
    }
    token = p_;
    for (char* p = p_; p < end_; ++p) {
        char c = *p;
        if (c == '"') {
            char n = p + 1 < end_ ? p[1] : 0;
            if (n == '\r') {
                end_line(p, p + 3);
                return;
            }
            if (n == '"') {
                *p = 0;
                token = p;
                empty_quote = true;
                end_line(p, p + 4);   // both quotes, CR, LF
                return;
            }
            token = p + 1;
        } else if (c == '\r') {
            // A literal cannot span lines: stop at the line end instead of reading on.
            bad_literal = true;
            end_line(p, p + 2);
            return;
        }
    }
    token_len = static_cast<size_t>(end_ - token);
    p_ = end_;
    overrun = text_ended = true;
    bad_literal = true;
}

void PackageReader::skip_line() {
    bool q = quoted;
    quoted = false;
    bool eol = split_eol;
    split_eol = true;
    while (!line_ended && !text_ended) read();
    quoted = q;
    split_eol = eol;
}

}  // namespace qob
