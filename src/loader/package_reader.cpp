#include "loader/package_reader.h"

#include <emmintrin.h>

#include <cstring>

namespace qob {

namespace {

// The first CR in [p, end), or null. Sixteen bytes at a time: resource data
// lines run to megabytes, and the C library's memchr is a byte loop on some
// systems.
__attribute__((target("sse2"))) char* find_cr(char* p, char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), cr)));
        if (bits) return p + __builtin_ctz(bits);
    }
    for (; p < end; ++p)
        if (*p == '\r') return p;
    return nullptr;
}

}  // namespace

PackageReader::PackageReader(char* text, size_t size)
    : base_(text), p_(text), end_(text + (size ? size - 1 : 0)) {}

PackageReader::PackageReader(char* text, TextSource* source) : base_(text), p_(text), end_(text), source_(source) {}

bool PackageReader::more(const char* p) {
    while (source_) {
        size_t have = source_->wait_beyond(static_cast<size_t>(p - base_));
        if (source_->complete()) {
            // From now on the text is fixed: end_ is its final NUL, as for a
            // text that was there from the start. The text may have grown and
            // ended between the two questions: ask for its size again, which
            // is now final (a stale count would cut the text short).
            have = source_->wait_beyond(static_cast<size_t>(p - base_));
            end_ = base_ + (have ? have - 1 : 0);
            source_ = nullptr;
            if (!have) {
                // A stream that failed gives nothing more: the text ends where
                // the reader is (the inflating thread has stopped writing, and
                // that byte is committed), cut there by a NUL of its own.
                end_ = base_ + (p - base_);
                *end_ = 0;
            }
            break;
        }
        end_ = base_ + have;
        if (p < end_) return true;
    }
    return p < end_;
}

void PackageReader::reached_end() {
    token_len = static_cast<size_t>(end_ - token);
    p_ = end_;
    overrun = text_ended = true;
}

void PackageReader::read_split(char* from, const unsigned char* stop) {
    for (char* p = from;; ++p) {
        if (p >= end_ && !have(p)) break;
        if (!stop[static_cast<unsigned char>(*p)]) continue;
        end_token(p);
        return;
    }
    reached_end();
}

void PackageReader::read_other() {
    line_ended = false;
    empty_quote = false;
    bad_literal = false;
    token = p_;
    if (!quoted) {
        if (split_eol) {
            // Whole lines (resource data can be megabytes of hex): find the CR at once.
            for (char* from = p_;;) {
                if (char* cr = from < end_ ? find_cr(from, end_) : nullptr) {
                    end_line(cr, cr + 2);
                    return;
                }
                from = end_;
                if (!have(from)) break;
            }
            reached_end();
            return;
        }
        // Nothing to split at: the token runs to the end of the text.
        read_split(p_, reader_detail::kStops[0].data());
        return;
    }
    for (char* p = p_; have(p); ++p) {
        char c = *p;
        if (c == '"') {
            char n = have(p + 1) ? p[1] : 0;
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
    reached_end();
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
