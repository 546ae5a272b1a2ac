// The package reader: tokens, flags and line counts on exact text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loader/package_reader.h"

using qob::PackageReader;

namespace {
// The returned vector keeps the terminating NUL inside its size, so a reader given data() and
// size() sees the NUL as its last byte; "abc def" comes out 8 bytes long.
std::vector<char> raw(const std::string& s) {
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}
}  // namespace

// A space, a dot and CR LF each end a token here. text_ended is already true on the read that
// returns "ret", because only the NUL is left after its line end.
TEST(PackageReader, SplitsAtTheConfiguredDelimiters) {
    auto t = raw("ldpint Global.uiTheme\r\nret\r\n");
    PackageReader r(t.data(), t.size());
    r.set_source_mode();
    r.read();
    EXPECT_STREQ(r.token, "ldpint");
    EXPECT_FALSE(r.line_ended);
    r.read();
    EXPECT_STREQ(r.token, "Global");
    r.read();
    EXPECT_STREQ(r.token, "uiTheme");
    EXPECT_TRUE(r.line_ended);
    EXPECT_EQ(r.line_count, 1);
    EXPECT_FALSE(r.text_ended);
    r.read();
    EXPECT_STREQ(r.token, "ret");
    EXPECT_TRUE(r.text_ended);
    EXPECT_EQ(r.line_count, 2);
    EXPECT_FALSE(r.overrun);
}

// In quoted mode spaces, dots, commas and backslashes stay in the token, and only a quote right
// before the line end closes it.
TEST(PackageReader, QuotedLiteralsEndAtTheQuoteBeforeTheLineEnd) {
    struct Case {
        const char* text;
        const char* token;
        bool empty;
    } cases[] = {
        {"\"a b.c,d\"\r\nx\r\n", "a b.c,d", false},
        {"\"\"\r\nx\r\n", "", true},
        {"\"back\\slash\"\r\nx\r\n", "back\\slash", false},
        {"\"x\"y\"\r\nx\r\n", "y", false},   // a quote not before the line end restarts the literal
    };
    for (const Case& c : cases) {
        auto t = raw(c.text);
        PackageReader r(t.data(), t.size());
        r.set_source_mode();
        // The flag has to be set before read(), since it decides how the coming token is scanned;
        // it is cleared again below so that x reads as a plain token.
        r.quoted = true;
        r.read();
        EXPECT_STREQ(r.token, c.token) << c.text;
        // An empty literal leaves an empty token, so empty_quote is what records that quotes were
        // there.
        EXPECT_EQ(r.empty_quote, c.empty) << c.text;
        EXPECT_TRUE(r.line_ended);
        EXPECT_EQ(r.line_count, 1);
        r.quoted = false;
        r.read();
        EXPECT_STREQ(r.token, "x") << c.text;
    }
}

TEST(PackageReader, NeverReadsPastTheEnd) {
    auto t = raw("abc def");   // no line end at all
    PackageReader r(t.data(), t.size());
    r.set_metadata_mode();
    r.read();
    EXPECT_STREQ(r.token, "abc");
    r.read();
    EXPECT_TRUE(r.overrun);
    EXPECT_TRUE(r.text_ended);
    r.read();   // further reads stay at the end
    EXPECT_TRUE(r.overrun);

    // The literal has no closing quote, so the read must give up at the first CR LF and report it
    // through bad_literal.
    auto q = raw("\"unterminated\r\nnext\r\n");
    PackageReader rq(q.data(), q.size());
    rq.quoted = true;
    rq.read();
    EXPECT_TRUE(rq.bad_literal);
    EXPECT_EQ(rq.line_count, 1);   // stopped at its own line end, the next line is untouched
    rq.quoted = false;
    rq.read();
    EXPECT_STREQ(rq.token, "next");
}

namespace {
// Text that arrives a few bytes at a time, as from the inflating thread.
// With `late`, the rest of the text and its end arrive right after each
// answer, before the reader asks whether the text is complete (what an
// inflating thread can do between the two calls).
class Trickle : public qob::TextSource {
  public:
    Trickle(size_t total, size_t step, bool late = false) : total_(total), step_(step), late_(late) {}
    size_t wait_beyond(size_t n) override {
        while (have_ <= n && have_ < total_) have_ = std::min(total_, have_ + step_);
        size_t answer = have_;
        if (late_) have_ = total_;
        return answer;
    }
    bool complete() const override { return have_ == total_; }

  private:
    size_t total_, step_;
    bool late_;
    size_t have_ = 0;
};
}  // namespace

TEST(PackageReader, ArrivingTextReadsLikeTextThatIsThere) {
    const std::string text =
        "[SOURCE]\r\nmethod A::B.[a:0][m:0][p:01][r:v][v:si]\r\nldstr \"x, y.z\"\r\nldstr \"\"\r\n"
        "lddbl 0.25\r\nldpint Global.count\r\n\r\nret\r\n[/SOURCE]\r\n";
    struct Case {
        size_t step;
        bool late;
    };
    for (Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{7, false}, Case{64, false}, Case{1, true},
                   Case{3, true}, Case{7, true}}) {
        size_t step = c.step;
        auto whole = raw(text);
        auto arriving = raw(text);
        PackageReader a(whole.data(), whole.size());
        Trickle source(arriving.size(), step, c.late);
        PackageReader b(arriving.data(), &source);
        for (PackageReader* r : {&a, &b}) r->set_source_mode();
        for (int i = 0; i < 40 && !a.text_ended; ++i) {
            bool q = i == 5 || i == 7;   // the two literals
            a.quoted = b.quoted = q;
            a.split_dot = b.split_dot = i != 9;   // lddbl's operand
            a.read();
            b.read();
            ASSERT_STREQ(a.token, b.token) << "step " << step << (c.late ? " late" : "") << " token " << i;
            if (i == 5) {
                EXPECT_STREQ(b.token, "x, y.z");
            }
            if (i == 7) {
                EXPECT_TRUE(b.empty_quote);
            }
            if (i == 9) {
                EXPECT_STREQ(b.token, "0.25");
            }
            EXPECT_EQ(a.token_len, b.token_len);
            EXPECT_EQ(a.line_ended, b.line_ended);
            EXPECT_EQ(a.text_ended, b.text_ended);
            EXPECT_EQ(a.line_count, b.line_count);
            EXPECT_EQ(a.empty_quote, b.empty_quote);
            EXPECT_EQ(a.bad_literal, b.bad_literal);
        }
        EXPECT_TRUE(b.text_ended);
        EXPECT_FALSE(b.overrun);
        EXPECT_EQ(b.line_count, 9);
    }
}
