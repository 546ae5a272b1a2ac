// The checker in-process: it loads exact package text with the runtime's own
// loader and reports what the loader refuses as errors and what it reads but
// probably not as meant as warnings, each at its text line; structural faults
// of the text itself; and robustness against mangled text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format_check.h"
#include "listing.h"
#include "text_lines.h"
#include "tool_runner.h"

namespace qob::tools {
namespace {

// Ends each line with CR LF and the whole text with one NUL, the form the splitter accepts. {"a",
// "b"} becomes a CR LF b CR LF NUL, seven bytes. The NUL is added as a char, because a string
// literal "\0" would append nothing.
std::string text_of(const std::vector<const char*>& lines) {
    std::string t;
    for (const char* l : lines) t += std::string(l) + "\r\n";
    return t + '\0';
}

// Every finding as "line: error|warning: message", in line order.
std::vector<std::string> findings(const std::vector<const char*>& lines) {
    std::vector<std::string> out;
    for (const auto& d : check_package_text(text_of(lines)).diag.items)
        out.push_back((d.line == kNoLine ? std::string("-") : std::to_string(d.line + 1)) + ": " +
                      (d.severity == Severity::error ? "error: " : "warning: ") + d.message);
    return out;
}

TEST(Checker, ReportsWhatTheLoaderReportsAtItsLine) {
    const char* m = "method M.[a:0][m:0][p:00][r:v][v:ip]";
    struct Case {
        std::vector<const char*> lines;
        // The line number is part of the expected start, so the right message at the wrong line
        // fails the row. Jump targets are tried from both sides: "jmp 3" is refused in a method of
        // two instructions, "jmp 2" passes in one of three.
        const char* expected;  // the start of one finding; "" for none
    } cases[] = {
        {{"[SOURCE]", m, "ret", "[/SOURCE]", "[METADATA]", "[/METADATA]"}, "1: error: Code before the declarations"},
        {{"[METADATA]", "unit A", "[SOURCE]", "[/SOURCE]"}, "4: error: The package text ends inside a section"},
        {{"[METADATA]", "[/METADATA]", "ldint 1"}, "3: error: Unexpected line <ldint 1>"},
        {{"[METADATA]", "class A [none] 0", "[/METADATA]"}, "2: error: Malformed declaration at line 2: class needs"},
        {{"[METADATA]", "struct A [none] U", "0 1 p Later x new", "struct Later [none] U", "[/METADATA]"},
         "3: error: Undefined struct for field <A.x>"},
        {{"[METADATA]", "[/METADATA]", "[RESOURCE]", "bad", "0G", "[/RESOURCE]"}, "5: error: Bad hex digit in resource"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", "ldint 1", "[/SOURCE]"}, "4: error: Instruction outside a method"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "frob", "ret", "[/SOURCE]"}, "5: error: Unknown instruction <frob>"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "ldvint 2", "ret", "[/SOURCE]"}, "5: error: Slot out of range in <M>"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "ldvstr 0", "ret", "[/SOURCE]"},
         "5: error: String access to a non-string slot in <M>"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "ldint  1", "ret", "[/SOURCE]"},
         "5: error: Unexpected text after the operand of <ldint>"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "jmp 3", "ret", "[/SOURCE]"},
         "5: error: Jump target 3 outside method <M>"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii]",
          "ret", "[/SOURCE]"},
         "4: error: More than 32 slots in method"},
        {{"[METADATA]", "class object [none] 0 U", "class A object 0 U", "[/METADATA]", "[SOURCE]",
          "method object::object.[a:0][m:0][p:00][r:v][v:]", "ret", "[/SOURCE]"},
         "3: error: Class constructor not found! <A>"},
        // Read, but probably not as meant: warnings.
        {{"[METADATA]", "struct A Missing U", "[/METADATA]"}, "2: warning: Undefined base class <Missing> for <A>"},
        {{"[METADATA]", "[/METADATA]", "[RESOURCE]", "odd", "ABC", "[/RESOURCE]"},
         "5: warning: Odd number of hex digits in resource <odd>"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "callstd NoSuchFunction", "ret", "[/SOURCE]"},
         "5: warning: Std function not in the catalogue"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "ldint 12abc", "stvint 0", "ret", "[/SOURCE]"},
         "5: warning: Not a decimal or 0x hexadecimal integer"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "ldint 0x1FFFFFFFF", "stvint 0", "ret", "[/SOURCE]"},
         "5: warning: Wider than 32 bits"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "callmtd Nowhere", "ret", "[/SOURCE]"},
         "5: warning: no method 'Nowhere'"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "ldint 1", "stvint 0", "[/SOURCE]"},
         "6: warning: the method does not end with ret"},
        {{"[METADATA]", "[/METADATA]", "[SOURCE]", m, "callstd list_add", "jmp 2", "ret", "[/SOURCE]"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got = findings(c.lines);
        std::string want = c.expected;
        // An empty expectation allows no finding at all, not even a warning. got.front() is
        // evaluated only when the assertion fails, that is when got has an element. The continue
        // also skips the refused() comparison below.
        if (want.empty()) {
            EXPECT_TRUE(got.empty()) << got.front();
            continue;
        }
        bool found = false;
        for (const std::string& g : got) found |= g.compare(0, want.size(), want) == 0;
        EXPECT_TRUE(found) << want << "\ngot first: " << (got.empty() ? std::string("nothing") : got.front());
        // The severity wanted is read back from the expected text and must agree with refused(). A
        // warning row therefore also fails if something in its text gets the package refused.
        bool error = want.find(": error: ") != std::string::npos;
        EXPECT_EQ(check_package_text(text_of(c.lines)).refused(), error) << want;
    }
}

TEST(Checker, SplitRefusesTextThatIsNotExact) {
    struct Case {
        // Texts holding a NUL are built with an explicit length, since the constructor from a
        // plain char pointer stops at the first NUL. The length counts the written \0 but not the
        // literal's own terminator: 10 + 2 + 11 + 1 = 24 in the third row.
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
        // The yes/no test has to agree with the splitter on every row, so a rule changed in one
        // must be changed in the other.
        EXPECT_FALSE(is_exact_package_text(c.text));
    }
}

// Mangled texts (lines dropped, doubled, bytes replaced by the characters
// the reader cares about) must give findings, never a crash: the checker and
// the listing read untrusted packages.
TEST(Checker, SurvivesMangledPackages) {
    std::string base = test::read_all(std::string(QOB_TOOLS_FIXTURES) + "/multi/expected.txt");
    ASSERT_FALSE(base.empty());
    // The fixed seed makes a failing round repeat on the next run of the same build.
    std::mt19937 rng(12345);
    const std::string alphabet = "\r\n .,@\"[]/:;0123456789abcxSOURCEmethod";
    for (int round = 0; round < 1500; ++round) {
        // Takes off the last byte so that the edits cannot touch it; a NUL is put back after them.
        std::string t = base.substr(0, base.size() - 1);
        int edits = 1 + static_cast<int>(rng() % 8);
        // An erase or a cut at position 0 can empty the text, and rng() % 0 would be undefined, so
        // the edits stop there.
        for (int e = 0; e < edits && !t.empty(); ++e) {
            size_t at = rng() % t.size();
            switch (rng() % 4) {
                case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
                // A count running past the end is clamped by erase, and by substr in the next
                // case, so only the start position has to be in range.
                case 1: t.erase(at, 1 + rng() % 40); break;
                // The two rng() calls may be evaluated in either order, so another compiler can
                // get different texts from the same seed.
                case 2: t.insert(at, t.substr(rng() % t.size(), 1 + rng() % 60)); break;
                case 3: t.resize(at); break;
            }
        }
        // A text cut in mid-line would fail the split for want of CR LF before the NUL. Adding it
        // in about half the rounds lets more mangled texts get as far as the listing.
        if (rng() % 2) t += "\r\n";
        t += '\0';
        // Runs before the split, so that texts the splitter refuses reach the checker too. No
        // finding is asserted; the call only has to return.
        CheckedPackage checked = check_package_text(t);
        std::vector<std::string_view> lines;
        std::string err;
        size_t bad;
        if (!split_package_text(t, lines, err, bad)) continue;
        std::string listing = make_listing(lines);
        // An empty listing is accepted only when the split gave no lines.
        EXPECT_FALSE(listing.empty() && !lines.empty());
    }
}

}  // namespace
}  // namespace qob::tools
