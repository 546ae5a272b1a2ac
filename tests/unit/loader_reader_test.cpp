// The package reader: tokens, flags and line counts on exact text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader/package_reader.h"

using qob::PackageReader;

namespace {
std::vector<char> raw(const std::string& s) {
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}
}  // namespace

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
        r.quoted = true;
        r.read();
        EXPECT_STREQ(r.token, c.token) << c.text;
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
