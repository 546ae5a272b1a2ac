// qobdump as a program: the text of a good package, a clear error and exit
// code 1 for every damaged one, the listing's labels (and that the listing
// assembles back to the same package), the statistics.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "container.h"
#include "tool_runner.h"

namespace qob::tools::test {
namespace {

// Runs qobdump on packages and checks its printed text, listing, statistics and check mode. Good
// input comes from assembling the multi-file fixture; damaged input is made by compressing chosen
// text or by altering the compressed bytes. The fixture's expected.txt ties the tests together: it
// is the text to be printed, the source of the damaged packages and the result that a reassembled
// listing must give.
const std::string kMulti = std::string(QOB_TOOLS_FIXTURES) + "/multi";

class Qobdump : public ToolTest {
protected:
    // Assembles the multi-file fixture into multi.qob.
    void assemble_multi() {
        // A failed ASSERT leaves just this helper and not the test that called it, so the test
        // goes on to its own checks.
        RunResult r = qobasm("-I " + kMulti + "/inc -o multi.qob " + kMulti + "/main.qas");
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
};

TEST_F(Qobdump, PrintsTheTextWithoutTheClosingNul) {
    assemble_multi();
    RunResult r = qobdump("multi.qob");
    expect_clean_exit(r, 0);
    std::string expected = read_all(kMulti + "/expected.txt");
    EXPECT_EQ(r.out, expected.substr(0, expected.size() - 1));
}

TEST_F(Qobdump, DamagedFilesGiveAReasonAndExitCodeOne) {
    std::string text = read_all(kMulti + "/expected.txt");
    std::string good = compress_package(text);
    std::string bad_adler = good;
    // The stream ends with its Adler-32 checksum. Flipping one bit with XOR changes the last byte
    // whatever its value was, while the compressed data before it stays intact.
    bad_adler[bad_adler.size() - 1] ^= 0x40;
    std::string text_with_nul = text;
    // Overwrites one character, so the length and the closing NUL stay as they were and the added
    // NUL is the only damage.
    text_with_nul[20] = '\0';
    // The cases range from a damaged container to sound compression around wrong text. Cutting
    // four bytes removes just the checksum. Two texts are built with an explicit length, 24 and
    // 25, because a string made from the literal alone would stop before its NUL.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "the file is empty"},
        {"tiny", "qb\x01", "too short"},
        {"truncated", good.substr(0, good.size() * 2 / 3), "truncated"},
        {"no trailer", good.substr(0, good.size() - 4), "truncated"},
        {"bad checksum", bad_adler, "Adler-32"},
        {"trailing bytes", good + std::string(16, '\0'), "follow the end"},
        {"plain text", text, "damaged"},
        {"not package text", compress_package("hello world\n"), "does not end with a NUL"},
        {"no CR LF at the end", compress_package(std::string("[METADATA]\r\n[/METADATA]\0", 24)), "CR LF"},
        {"NUL inside", compress_package(text_with_nul), "NUL byte inside"},
        {"bare line feed", compress_package(std::string("[METADATA]\n[/METADATA]\r\n\0", 25)), "line feed"},
    };
    for (const auto& c : cases) {
        write(c.name, c.bytes);
        // The modes must refuse a file for the same reason, and none may print part of a result
        // first.
        for (const char* mode : {"", "--listing ", "--stats ", "--check "}) {
            // The quotes are needed because the case names serve as file names and some contain
            // blanks.
            RunResult r = qobdump(std::string(mode) + "'" + c.name + "'");
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            expect_clean_exit(r, 1);
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    RunResult missing = qobdump("no-such.qob");
    expect_clean_exit(missing, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

TEST_F(Qobdump, RandomBytesNeverCrashIt) {
    std::string good = compress_package(read_all(kMulti + "/expected.txt"));
    // The fixed seed gives the same bytes on each run, so a failure can be repeated from its name.
    std::mt19937 rng(2024);
    for (int i = 0; i < 24; ++i) {
        std::string bytes;
        // A third of the 24 rounds, i = 0, 3, 6 and so on, use noise; the other 16 alter a good
        // package.
        if (i % 3 == 0) {  // pure noise
            bytes.resize(1 + rng() % 3000);
            for (char& c : bytes) c = static_cast<char>(rng());
        } else {  // a good package with a few bytes changed
            bytes = good;
            // Makes between one and five changes, for example five for i = 4 and one for i = 5,
            // and leaves the first two bytes alone.
            for (int k = 0; k < 1 + i % 5; ++k) bytes[2 + rng() % (bytes.size() - 2)] = static_cast<char>(rng());
        }
        std::string name = "noise" + std::to_string(i);
        write(name, bytes);
        RunResult r = qobdump("--listing " + name);
        SCOPED_TRACE(name);
        // Both codes are acceptable, since an altered package may still be readable. A crash would
        // end with a different code.
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << " " << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        if (r.exit_code == 1) {
            EXPECT_NE(r.err.find("qobdump: "), std::string::npos);
        }
    }
}

// Lines of a listing without their "; N" comments and trailing blanks.
std::vector<std::string> listing_lines(const std::string& listing, std::vector<std::string>* numbers = nullptr) {
    std::vector<std::string> out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // Searches from the end, so that an earlier "; " inside a string literal is not taken for
        // the start of the number comment.
        size_t c = line.rfind("; ");
        std::string number;
        // Numbers stand on indented instruction lines and on method headers. Other lines, such as
        // resource names, may contain "; " as content and are kept whole.
        if (c != std::string::npos && (line[0] == ' ' || line.rfind("method ", 0) == 0)) {
            number = line.substr(c + 2);
            line = line.substr(0, c);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
        // Lines without a number add an empty string, so one index fits both lists.
        if (numbers) numbers->push_back(number);
    }
    return out;
}

TEST_F(Qobdump, ListingNumbersInstructionsAndLabelsJumpTargets) {
    assemble_multi();
    RunResult r = qobdump("--listing multi.qob");
    expect_clean_exit(r, 0);
    std::vector<std::string> numbers;
    std::vector<std::string> lines = listing_lines(r.out, &numbers);
    // Finds the first line that matches exactly after stripping. A miss is recorded as a failure
    // and the test carries on with index 0.
    auto at = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text) return i;
        ADD_FAILURE() << "no line '" << text << "' in\n" << r.out;
        return size_t(0);
    };
    // Counter::Bump: try 9 / catch 11 become labels before instructions 9 and 11.
    size_t bump = at("method Counter::Bump.[a:1][m:0][p:00][r:v][v:p]");
    EXPECT_EQ(numbers[bump].substr(0, 2), "0 ");
    // The operand is shown as a label instead of the number 9. The label stands on a line of its
    // own without a number, so the instruction it marks is one line further down.
    EXPECT_EQ(lines[bump + 1], "    try @9");
    EXPECT_EQ(numbers[bump + 1], "1");
    size_t handler = at("@9:");
    EXPECT_EQ(lines[handler + 1], "    exc 0");
    EXPECT_EQ(numbers[handler + 1], "9");
    size_t after = at("@11:");
    EXPECT_EQ(lines[after + 1], "    ret");
    EXPECT_EQ(numbers[after + 1], "11");
    // Instruction 10 is the line before label @11, so the handler runs from exc at 9 to delexc at
    // 10.
    EXPECT_EQ(lines[after - 1], "    delexc");
    // WinMain: a backward and a forward jump.
    size_t loop = at("@3:");
    EXPECT_EQ(lines[loop + 1], "    ldvint 4");
    EXPECT_EQ(numbers[loop + 1], "3");
    // Called just for the failure that at() records when the line is absent; the index is not
    // needed.
    at("    cmp @9");
    at("    jmp @3");
}

TEST_F(Qobdump, ListingAssemblesBackToTheSamePackage) {
    assemble_multi();
    RunResult l = qobdump("--listing multi.qob");
    ASSERT_EQ(l.exit_code, 0);
    write("listing.qas", l.out);
    RunResult r = qobasm("-o again.qob --text again.txt listing.qas");
    expect_clean_exit(r, 0);
    // Labels have to turn back into the original instruction numbers, and the number comments have
    // to vanish, for the two texts to be equal.
    EXPECT_EQ(read("again.txt"), read_all(kMulti + "/expected.txt"));
}

TEST_F(Qobdump, StatsCountsDeclarationsAndCode) {
    assemble_multi();
    RunResult r = qobdump("--stats multi.qob");
    expect_clean_exit(r, 0);
    // The whole output is compared, including the order of the lines. The counts are fixed numbers
    // that follow the fixture and must be updated with it; the byte count is taken from
    // expected.txt and includes the closing NUL.
    EXPECT_EQ(r.out,
              "units: 3\n"
              "types: 2\n"
              "classes: 2\n"
              "structs: 1\n"
              "enums: 1\n"
              "procs: 1\n"
              "resources: 1\n"
              "sources: 3\n"
              "methods: 5\n"
              "instructions: 41\n"
              "callstd: 3\n"
              "std_names: 2\n"
              "lines: 79\n"
              "bytes: " + std::to_string(read_all(kMulti + "/expected.txt").size()) + "\n");
}

TEST_F(Qobdump, CheckReportsWhatQobasmWouldReport) {
    write("bad.txt", package_text({"[METADATA]", "[/METADATA]", "[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:]",
                                   "jmp 7", "ret", "[/SOURCE]"}));
    // --raw is needed to get this package written, because a normal run would stop at the jump:
    // the method has two instructions and the target is 7.
    ASSERT_EQ(qobasm("--raw -o bad.qob bad.txt").exit_code, 0);
    RunResult r = qobdump("--check bad.qob");
    expect_clean_exit(r, 1);
    // In this mode the findings are the result and go to standard output, with line numbers that
    // count within the package text.
    EXPECT_NE(r.out.find("bad.qob:5: error: Jump target 7 outside method <M>"), std::string::npos) << r.out;
    assemble_multi();
    RunResult ok = qobdump("--check multi.qob");
    expect_clean_exit(ok, 0);
    EXPECT_EQ(ok.out, "");
}

}  // namespace
}  // namespace qob::tools::test
