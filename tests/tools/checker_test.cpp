// The shared reader and checker in-process: method headers, the class layout
// rule, structural faults of exact package text, and robustness against
// mangled text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "declarations.h"
#include "listing.h"
#include "method_header.h"
#include "package_check.h"
#include "text_lines.h"
#include "tool_runner.h"

namespace qob::tools {
namespace {

TEST(MethodHeader, ReadsTheFixedPositions) {
    struct Case {
        const char* operand;
        const char* name;
        int access, modifier, params;
        char result;
        const char* slots;
    } cases[] = {
        {"WinMain.[a:0][m:0][p:04][r:i][v:pppi]", "WinMain", 0, 0, 4, 'i', "pppi"},
        {"CForm::Show.[a:3][m:2][p:0A][r:v][v:iiiiiiiiiis]", "CForm::Show", 3, 2, 10, 'v', "iiiiiiiiiis"},
        {"X::X.[a:1][m:0][p:00][r:v][v:]", "X::X", 1, 0, 0, 'v', ""},
        {"f.[a:9][m:9][p:1f][r:t][v:iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii]", "f", 9, 9, 31, 't',
         "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"},
    };
    for (const auto& c : cases) {
        MethodHeader h;
        std::string err;
        ASSERT_TRUE(parse_method_header(c.operand, h, err)) << c.operand << ": " << err;
        EXPECT_EQ(h.name, c.name);
        EXPECT_EQ(h.access, c.access);
        EXPECT_EQ(h.modifier, c.modifier);
        EXPECT_EQ(h.params, c.params) << c.operand;
        EXPECT_EQ(h.result, c.result);
        EXPECT_EQ(h.slots, c.slots);
    }
}

TEST(MethodHeader, RejectsEveryDeviationFromTheForm) {
    struct Case {
        const char* operand;
        const char* reason;
    } cases[] = {
        {"WinMain", "expected"},
        {".[a:0][m:0][p:00][r:v][v:]", "name is empty"},
        {"M.[a:0][m:0][p:0][r:v][v:]", "does not have the form"},      // one parameter digit
        {"M.[a:00][m:0][p:00][r:v][v:]", "does not have the form"},    // two access digits
        {"M.[m:0][a:0][p:00][r:v][v:]", "does not have the form"},     // groups swapped
        {"M.[a:0][m:0][p:00][r:v][v:i", "does not have the form"},     // no final ]
        {"M.[a:0][m:0][p:00][r:v]", "does not have the form"},         // no slot group
        {"M.[a:x][m:0][p:00][r:v][v:]", "access"},
        {"M.[a:0][m:-][p:00][r:v][v:]", "modifier"},
        {"M.[a:0][m:0][p:0g][r:v][v:]", "two hexadecimal digits"},
        {"M.[a:0][m:0][p:00][r:q][v:]", "result type"},
        {"M.[a:0][m:0][p:00][r:v][v:iqi]", "slot types"},
        {"M.[a:0][m:0][p:00][r:v][v:iv]", "slot types"},
        {"M.[a:0][m:0][p:03][r:v][v:ii]", "3 parameters but only 2"},
        {"M.[a:0][m:0][p:00][r:v][v:iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii]", "33 slots"},
        {"M.x.[a:0][m:0][p:00][r:v][v:]", "must not contain"},
    };
    for (const auto& c : cases) {
        MethodHeader h;
        std::string err;
        EXPECT_FALSE(parse_method_header(c.operand, h, err)) << c.operand;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.operand << ": " << err;
    }
}

// Lays out declaration lines and returns "field@offset ... size N" of the
// last class declared.
std::string layout_of(std::initializer_list<const char*> lines) {
    Declarations d;
    Diagnostics diag;
    size_t i = 0;
    for (const char* l : lines) d.read_line(l, i++, diag);
    d.lay_out(diag);
    EXPECT_EQ(diag.error_count(), 0u);
    std::string out;
    const ClassDecl& c = d.classes.back();
    for (const auto& f : c.fields) out += f.name + "@" + std::to_string(f.address) + " ";
    return out + "size " + std::to_string(c.size);
}

TEST(Layout, AlignsEachFieldToItsWidthAndRoundsTheSize) {
    EXPECT_EQ(layout_of({"struct A [none] U", "0 1 e byte b 0", "0 1 d double d 0"}), "b@0 d@8 size 16");
    EXPECT_EQ(layout_of({"struct A [none] U", "0 1 m short s 0", "0 1 e byte b 0"}), "s@0 b@2 size 4");
    EXPECT_EQ(layout_of({"struct B [none] U", "0 1 e byte a 0", "0 1 e byte b 0", "0 1 e byte c 0", "0 1 e byte d 0",
                         "0 1 e byte e 0", "struct D B U", "0 1 i int x 0"}),
              "x@8 size 12");
    EXPECT_EQ(layout_of({"struct A [none] U", "0 1 e BYTE rgbReserved 32", "0 1 e byte after 0"}),
              "rgbReserved@0 after@32 size 33");
    EXPECT_EQ(layout_of({"struct R [none] U", "0 1 i int a 0", "0 1 i int b 0", "0 1 i int c 0", "0 1 i int d 0",
                         "struct W [none] U", "0 1 e byte flag 0", "0 1 p R rect new"}),
              "flag@0 rect@4 size 20");
    EXPECT_EQ(layout_of({"struct T [none] U", "0 1 c char name 32", "0 1 t method m 0"}), "name@0 m@64 size 72");
    // A class without fields of its own keeps its base's size.
    EXPECT_EQ(layout_of({"class object [none] 0 U", "0 2 p pointer FClassInfo 0", "class E object 0 U"}), "size 4");
}

TEST(Layout, InternalClassesAreNotLaidOut) {
    Declarations d;
    Diagnostics diag;
    d.read_line("class object [none] 0 U", 0, diag);
    d.read_line("0 2 p pointer FClassInfo 0", 1, diag);
    d.read_line("class PInt object 1 U", 2, diag);
    d.lay_out(diag);
    EXPECT_EQ(d.classes[1].size, 0);
    EXPECT_TRUE(d.classes[1].internal);
}

// Checks exact package text made from `lines`; returns "line: message" of
// the first error (1-based line) or "" when there is none.
std::string first_error(const std::vector<const char*>& lines) {
    std::string text;
    for (const char* l : lines) text += std::string(l) + "\r\n";
    text += '\0';
    std::vector<std::string_view> split;
    std::string err;
    size_t bad;
    if (!split_package_text(text, split, err, bad)) return "split: " + err;
    Diagnostics diag;
    PackageFacts facts;
    check_package(split, diag, facts);
    for (const auto& d : diag.items)
        if (d.severity == Severity::error)
            return (d.line == kNoLine ? std::string("-") : std::to_string(d.line + 1)) + ": " + d.message;
    return "";
}

TEST(Checker, FindsWhatTheLoaderWouldMisreadInExactText) {
    struct Case {
        std::vector<const char*> lines;
        const char* expected;  // "line: message fragment"
    } cases[] = {
        {{"[METADATA]", "[/METADATA]", "", "[SOURCE]", "[/SOURCE]"}, "3: empty line where a section marker"},
        {{"[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:]", "ret", "[/SOURCE]", "[METADATA]", "[/METADATA]"},
         "1: [SOURCE] before [METADATA]"},
        {{"[METADATA]", "[/METADATA]", "[METADATA]", "[/METADATA]"}, "3: a second [METADATA]"},
        {{"[METADATA]", "unit A", "[SOURCE]", "[/SOURCE]"}, "1: unterminated [METADATA]"},
        {{"[METADATA]", "[/METADATA]", "ldint 1"}, "3: instruction outside [SOURCE]"},
        {{"[METADATA]", "type  i int int U", "[/METADATA]"}, "2: declaration tokens must be separated by single"},
        {{"[METADATA]", "class A [none] 0", "[/METADATA]"}, "2: expected 'class Name Base Internal Unit'"},
        {{"[METADATA]", "class A Missing 0 U", "[/METADATA]"}, "2: undefined base class 'Missing'"},
        {{"[METADATA]", "struct A [none] U", "0 1 p Later x new", "struct Later [none] U", "[/METADATA]"},
         "3: field 'x': the struct 'Later' of a 'new' field must be declared before it"},
        {{"[METADATA]", "0 1 i int x 0", "[/METADATA]"}, "2: member line outside"},
        {{"[METADATA]", "proc Beep i ii kernel32.dll pascal", "[/METADATA]"}, "2: proc 'Beep': the convention"},
        {{"[METADATA]", "[/METADATA]", "[RESOURCE]", "odd", "ABC", "[/RESOURCE]"}, "5: resource data: an odd number"},
        {{"[METADATA]", "[/METADATA]", "[RESOURCE]", "bad", "0G", "[/RESOURCE]"}, "5: resource data: 'G'"},
        {{"[METADATA]", "[/METADATA]", "[RESOURCE]", "two lines", "00", "11", "[/RESOURCE]"},
         "6: [RESOURCE] block: the line after the data line"},
        {{"[MANIFEST]", "project:name qob", "[/MANIFEST]"}, "2: manifest line: the value must be in double quotes"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", "ldint 1", "[/SOURCE]"}, "4: instruction before the first method"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:]", " ret", "[/SOURCE]"},
         "5: instruction line starts with a space"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:]", "ldint  1", "ret",
          "[/SOURCE]"},
         "5: tokens must be separated by single spaces"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:]", "jmp 3", "ret", "[/SOURCE]"},
         "5: jump target 3 is beyond"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:]", "jmp 2", "ret", "[/SOURCE]"},
         ""},
    };
    for (const auto& c : cases) {
        std::string got = first_error(c.lines);
        std::string want = c.expected;
        if (want.empty())
            EXPECT_EQ(got, "");
        else
            EXPECT_EQ(got.substr(0, want.size()), want) << got;
    }
}

TEST(Checker, SplitRefusesTextThatIsNotExact) {
    struct Case {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "empty"},
        {"[METADATA]\r\n[/METADATA]\r\n", "NUL"},
        {std::string("[METADATA]\r\n[/METADATA]\0", 24), "CR LF before"},
        {std::string("[METADATA]\n[/METADATA]\r\n\0", 25), "line feed without"},
        {std::string("[METADATA]\r\nu\rx\r\n\0", 18), "carriage return without"},
        {std::string("[METADATA]\r\nu\0x\r\n\0", 18), "NUL byte inside"},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> lines;
        std::string err;
        size_t bad;
        EXPECT_FALSE(split_package_text(c.text, lines, err, bad));
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_FALSE(is_exact_package_text(c.text));
    }
}

// Mangled texts (lines dropped, doubled, bytes replaced by the characters
// the reader cares about) must give findings, never a crash: the checker and
// the listing read untrusted packages.
TEST(Checker, SurvivesMangledPackages) {
    std::string base = test::read_all(std::string(QOB_TOOLS_FIXTURES) + "/multi/expected.txt");
    ASSERT_FALSE(base.empty());
    std::mt19937 rng(12345);
    const std::string alphabet = "\r\n .,@\"[]/:;0123456789abcxSOURCEmethod";
    for (int round = 0; round < 1500; ++round) {
        std::string t = base.substr(0, base.size() - 1);
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !t.empty(); ++e) {
            size_t at = rng() % t.size();
            switch (rng() % 4) {
                case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: t.erase(at, 1 + rng() % 40); break;
                case 2: t.insert(at, t.substr(rng() % t.size(), 1 + rng() % 60)); break;
                case 3: t.resize(at); break;
            }
        }
        if (rng() % 2) t += "\r\n";
        t += '\0';
        std::vector<std::string_view> lines;
        std::string err;
        size_t bad;
        if (!split_package_text(t, lines, err, bad)) continue;
        Diagnostics diag;
        PackageFacts facts;
        check_package(lines, diag, facts);
        std::string listing = make_listing(lines);
        EXPECT_FALSE(listing.empty() && !lines.empty());
    }
}

}  // namespace
}  // namespace qob::tools
