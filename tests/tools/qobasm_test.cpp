// qobasm as a program: exact text passes through byte for byte, a source in
// several files assembles to the exact expected text, and every kind of
// mistake is reported as file:line with exit code 1 and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace qob::tools::test {
namespace {

// Runs qobasm on small sources and judges it from outside, by exit code, messages, the text
// written with --text and whether the package file exists. The early tests cover exact package
// text, the later ones source that is put together from includes, labels and sections. Mistakes
// are driven by a table: error_cases() builds the files and the expected message, and one test
// writes and assembles each case in turn. Line numbers in those messages depend on the text that
// the helper functions put in front of a snippet, so the helpers and the table change together.
const std::string kFixtures = QOB_TOOLS_FIXTURES;

class Qobasm : public ToolTest {};

TEST_F(Qobasm, ExactPackageTextPassesThroughByteForByte) {
    // Exact text with things a source reader would change: a comment-like
    // literal, a resource name with blanks, lower-case hex, an unknown
    // manifest key.
    std::string text = package_text({
        "[MANIFEST]",
        "project:name \"round\"",
        "app:extra \"kept\"",
        "[/MANIFEST]",
        "[METADATA]",
        "unit R",
        "[/METADATA]",
        "[RESOURCE]",
        "a  name ; with blanks",
        "00ff7f",
        "[/RESOURCE]",
        "[SOURCE]",
        "method M.[a:0][m:0][p:00][r:v][v:s]",
        "ldstr \"  two ; parts  \"",
        "stvstr 0",
        "ret",
        "[/SOURCE]",
    });
    // The same string serves as input and as expected output, so a trimmed blank, a dropped key or
    // a changed hex digit would show up in the comparison below.
    write("in.txt", text);
    RunResult r = qobasm("-o out.qob --text out.txt in.txt");
    expect_clean_exit(r, 0);
    EXPECT_EQ(read("out.txt"), text);
    RunResult d = qobdump("out.qob");
    expect_clean_exit(d, 0);
    // The text ends with a closing NUL that qobdump leaves out when it prints, hence the
    // comparison without the last character.
    EXPECT_EQ(d.out, text.substr(0, text.size() - 1));
}

TEST_F(Qobasm, ExactPackageTextIsCheckedByItsOwnLineNumbers) {
    write("in.txt", package_text({"[METADATA]", "[/METADATA]", "[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:]",
                                  "ldint 1", "frob", "ret", "[/SOURCE]"}));
    RunResult r = qobasm("-o out.qob in.txt");
    expect_clean_exit(r, 1);
    EXPECT_NE(r.err.find("in.txt:6: error: Unknown instruction <frob> at line 6"), std::string::npos) << r.err;
    // An error must leave no package behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(path("out.qob")));
}

TEST_F(Qobasm, RawWritesTheInputUnchecked) {
    write("junk.txt", "not a package");
    // With --raw the input reaches the container as it is, without even a closing NUL being added.
    // The mistake comes to light when qobdump unpacks the file and refuses the text.
    RunResult r = qobasm("--raw -o junk.qob --text junk.out junk.txt");
    expect_clean_exit(r, 0);
    EXPECT_EQ(read("junk.out"), "not a package");
    RunResult d = qobdump("junk.qob");
    expect_clean_exit(d, 1);
    EXPECT_NE(d.err.find("does not end with a NUL"), std::string::npos) << d.err;
}

TEST_F(Qobasm, SourceInSeveralFilesGivesTheExpectedText) {
    std::string dir = kFixtures + "/multi";
    RunResult r = qobasm("-I " + dir + "/inc -o multi.qob --text multi.txt " + dir + "/main.qas");
    expect_clean_exit(r, 0);
    // Checked apart from the exit code, because warnings alone would still give 0.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read("multi.txt"), read_all(dir + "/expected.txt"));
}

TEST_F(Qobasm, CrLfSourcesGiveTheSameText) {
    std::string dir = kFixtures + "/multi";
    // These copies make up the whole source tree under crlf/. A file that the fixture comes to
    // include must be added here, or the copied main.qas will not find it.
    for (const char* f : {"main.qas", "units/counter.qas", "inc/shared.qas", "data/blob.bin"}) {
        std::string data = read_all(dir + "/" + f);
        // Just the sources get new line ends. The blob is resource data whose bytes go into the
        // package, so converting it would change the expected text.
        if (std::string(f).find(".qas") != std::string::npos) {
            std::string crlf;
            // Each line feed becomes a CR LF pair. The fixture sources must be stored with bare
            // line feeds, since a line that already ended in CR LF would come out with two
            // carriage returns.
            for (char c : data) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            data = crlf;
        }
        write(std::string("crlf/") + f, data);
    }
    RunResult r = qobasm("-I crlf/inc -o out.qob --text out.txt crlf/main.qas");
    expect_clean_exit(r, 0);
    EXPECT_EQ(read("out.txt"), read_all(dir + "/expected.txt"));
}

TEST_F(Qobasm, IncludesAreFoundBesideTheIncludingFileThenInEachDirInOrder) {
    // Both includes have more than one candidate, and the unit name tells which one was taken.
    // lib/a.qas asks for b.qas, which exists beside it and in the top directory, where -I . would
    // find it too; FromLib shows that the including file's directory wins. c.qas is not beside
    // main.qas, so the -I order decides.
    write("main.qas", ".include \"lib/a.qas\"\n.include \"c.qas\"\n");
    write("lib/a.qas", ".include \"b.qas\"\n");
    write("lib/b.qas", "[METADATA]\nunit FromLib\n[/METADATA]\n");
    write("b.qas", "[METADATA]\nunit FromTop\n[/METADATA]\n");
    write("one/c.qas", "[METADATA]\nunit FromOne\n[/METADATA]\n");
    write("two/c.qas", "[METADATA]\nunit FromTwo\n[/METADATA]\n");
    // two comes before one on the command line, so c.qas gives FromTwo. The options also cover
    // both spellings, with and without a blank after -I.
    RunResult r = qobasm("-I two -Ione -I . --text out.txt -o out.qob main.qas");
    expect_clean_exit(r, 0);
    // The two included files each bring a [METADATA] section of their own, and the result holds a
    // single one with the units in include order.
    EXPECT_EQ(read("out.txt"), package_text({"[METADATA]", "unit FromLib", "unit FromTwo", "[/METADATA]"}));
}

TEST_F(Qobasm, DefaultOutputIsTheInputWithQobExtension) {
    write("prog.qas", "[METADATA]\nunit P\n[/METADATA]\n");
    expect_clean_exit(qobasm("prog.qas"), 0);
    EXPECT_TRUE(std::filesystem::exists(path("prog.qob")));
    // Without an input there is nothing to name the output after. A wrong call gives 2, which
    // keeps it apart from the 1 for mistakes in a source.
    expect_clean_exit(qobasm(""), 2);
}

TEST_F(Qobasm, WarnsAboutWhatTheLoaderLeavesUnresolvedAndStillWrites) {
    write("w.qas",
          "[METADATA]\n"
          "[/METADATA]\n"
          "[SOURCE]\n"
          "method M.[a:0][m:0][p:00][r:v][v:ip]\n"
          "    ldint 0xZZ\n"
          "    lddbl 1.2.3\n"
          "    callstd NoSuchFunction\n"
          "    call Missing::Method\n"
          "    sizeof Nothing\n"
          "    ret\n"
          "[/SOURCE]\n");
    RunResult r = qobasm("w.qas");
    expect_clean_exit(r, 0);
    for (const char* w : {"w.qas:5: warning: Not a decimal or 0x hexadecimal integer, read as far as it is one: <0xZZ>",
                          "w.qas:6: warning: Not a decimal number", "w.qas:7: warning: Std function not in the catalogue",
                          "w.qas:8: warning: no method 'Missing::Method'", "w.qas:9: warning: Neither a class"})
        EXPECT_NE(r.err.find(w), std::string::npos) << w << "\n" << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("w.qob")));
    // -w silences the warnings and leaves the exit code at 0.
    RunResult quiet = qobasm("-w w.qas");
    expect_clean_exit(quiet, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(Qobasm, RefusedWritesWhatTheLoaderRefusesAndFailsOnWhatItAccepts) {
    write("r.qas", "[METADATA]\nclass object [none] 0 U\nclass A object 0 U\n[/METADATA]\n[SOURCE]\n"
                   "method object::object.[a:0][m:0][p:00][r:v][v:]\n    ret\n[/SOURCE]\n");
    // --refused turns the outcome round: a package the loader would refuse is written with exit
    // code 0, and the finding is labelled "refused" instead of "error".
    RunResult r = qobasm("--refused -o r.qob r.qas");
    expect_clean_exit(r, 0);
    EXPECT_NE(r.err.find("r.qas:3: refused: Class constructor not found! <A>"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("r.qob")));
    write("ok.qas", "[METADATA]\nunit U\n[/METADATA]\n");
    // The opposite case: a package that loads does not meet the expectation stated by --refused,
    // so the run fails.
    RunResult ok = qobasm("--refused -o ok.qob ok.qas");
    expect_clean_exit(ok, 1);
    EXPECT_NE(ok.err.find("the loader accepts this package"), std::string::npos) << ok.err;
}

// One method around a snippet: the snippet's first line is line 12.
std::string around(const std::string& code) {
    // M has two slots, 0 an int and 1 a pointer, and the table relies on that: ldvstr 0 meets a
    // slot of the wrong kind and ldvint 2 lies just beyond the last one. Struct S has the single
    // field x, so S.y fails on the field while Nope.x fails on the class. Adding a line before the
    // snippet would shift the line numbers expected by the cases built with this function.
    return "[METADATA]\n"
           "unit T\n"
           "class object [none] 0 T\n"
           "0 2 p pointer FClassInfo 0\n"
           "struct S [none] T\n"
           "0 1 i int x 0\n"
           "[/METADATA]\n"
           "[SOURCE]\n"
           "method object::object.[a:1][m:0][p:00][r:v][v:]\n"
           "    ret\n"
           "method M.[a:0][m:0][p:01][r:v][v:ip]\n" +
           code +
           "\n"
           "    ret\n"
           "[/SOURCE]\n";
}

// One row of the table. The expected text is searched for as a part of stderr, so it may stop
// before the end of the message.
struct ErrorCase {
    // Names the case in the failure trace and has no effect on the run.
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // the first is assembled
    const char* expected;                                    // "file:line: error: fragment"
};

std::vector<ErrorCase> error_cases() {
    auto in = [](const char* code) { return std::vector<std::pair<std::string, std::string>>{{"main.qas", around(code)}}; };
    auto one = [](const char* text) { return std::vector<std::pair<std::string, std::string>>{{"main.qas", text}}; };
    const char* header_tail = "\n    ret\n[/SOURCE]\n";
    auto header = [&](const char* h) {
        return std::vector<std::pair<std::string, std::string>>{
            {"main.qas", std::string("[METADATA]\n[/METADATA]\n[SOURCE]\n") + h + header_tail}};
    };
    // Some positions need a second look. In the "jmp 3" case instructions count from 1, so jmp is
    // 1, the closing ret is 2 and target 3 lies outside. An unterminated section is reported at
    // its opening line, not where the file ends or the next section begins. A source of nothing
    // but comments has no line to blame, so its message carries the file name alone. A mistake in
    // an included file is reported under that file's name and its own line count, as in
    // units/u.qas:4.
    return {
        {"unknown mnemonic", in("    frob 1"), "main.qas:12: error: Unknown instruction <frob>"},
        {"string load of an int slot", in("    ldvstr 0"), "main.qas:12: error: String access to a non-string slot in <M>"},
        {"field operand naming no field", in("    ldint 1\n    ldvptr 1\n    stpint S.y"),
         "main.qas:14: error: Undefined field <S.y>"},
        {"field operand naming no class", in("    ldvptr 1\n    ldpint Nope.x"),
         "main.qas:13: error: Undefined class in field operand <Nope.x>"},
        {"slot operand missing", in("    ldvint"), "main.qas:12: error: Missing operand for <ldvint>"},
        {"slot beyond the header's slots", in("    ldvint 2"), "main.qas:12: error: Slot out of range in <M>"},
        {"field operand without field", in("    stpint S"), "main.qas:12: error: Missing operand for <stpint>"},
        {"field operand with three parts", in("    ldpint S.x.y"), "main.qas:12: error: Unexpected text after the operand of <ldpint>"},
        {"com call with three parts", in("    callcvirt 1.0.i"), "main.qas:12: error: Missing operand for <callcvirt>"},
        {"method name missing", in("    call"), "main.qas:12: error: Missing operand for <call>"},
        {"method name with a point", in("    callmtd a.b"), "main.qas:12: error: Unexpected text after the operand of <callmtd>"},
        {"two names missing", in("    ldnpp"), "main.qas:12: error: Missing operand for <ldnpp>"},
        {"two names given one", in("    ldnpp PChar"), "main.qas:12: error: Missing operand for <ldnpp>"},
        {"literal missing", in("    ldint"), "main.qas:12: error: Missing operand for <ldint>"},
        {"string without quotes", in("    ldstr abc"), "main.qas:12: error: Malformed string literal in <M>"},
        {"text after the literal", in("    ldstr \"a\" b"), "main.qas:12: error: only a comment may follow"},
        {"class name missing", in("    newobj"), "main.qas:12: error: Missing operand for <newobj>"},
        {"name.count without count", in("    comget Fields"), "main.qas:12: error: Missing operand for <comget>"},
        {"size name missing", in("    sizeof"), "main.qas:12: error: Missing operand for <sizeof>"},
        {"std name missing", in("    callstd"), "main.qas:12: error: Missing operand for <callstd>"},
        {"operand on a plain opcode", in("    add 1"), "main.qas:12: error: Unexpected text after the operand of <add>"},
        {"unknown label", in("    jmp @nowhere"), "main.qas:12: error: unknown label @nowhere"},
        {"jump beyond the last instruction", in("    jmp 3"), "main.qas:12: error: Jump target 3 outside method <M>"},
        {"duplicate label", in("@a:\n@a:"), "main.qas:13: error: duplicate label @a (first defined at main.qas:12)"},
        {"label with an instruction", in("@a: ret"), "main.qas:12: error: a label line holds only the label"},
        {"label without colon", in("@a"), "main.qas:12: error: a label line holds only the label"},
        {"header with one parameter digit", header("method M.[a:0][m:0][p:1][r:v][v:i]"),
         "main.qas:4: error: Malformed method header <M>"},
        {"header with a non-digit access", header("method M.[a:A][m:0][p:00][r:v][v:]"),
         "main.qas:4: error: Malformed method header <M>"},
        {"header without attributes", header("method M"), "main.qas:4: error: Missing operand for <method>"},
        {"more parameters than slots", header("method M.[a:0][m:0][p:02][r:v][v:i]"),
         "main.qas:4: error: More parameters than slots in method <M>"},
        {"more than 32 slots", header("method M.[a:0][m:0][p:00][r:v][v:pppppppppppppppppppppppppppppppppp]"),
         "main.qas:4: error: More than 32 slots in method <M>"},
        {"only comments", one("; nothing here\n\n"), "main.qas: error: the source holds no sections"},
        {"line outside any section", one("hello\n[METADATA]\n[/METADATA]\n"),
         "main.qas:1: error: line outside any section"},
        {"instruction outside [SOURCE]", one("[METADATA]\n[/METADATA]\nldint 1\n"),
         "main.qas:3: error: instruction outside [SOURCE]"},
        {"label outside [SOURCE]", one("@x:\n"), "main.qas:1: error: label outside [SOURCE]"},
        {"closing marker alone", one("[/SOURCE]\n"), "main.qas:1: error: [/SOURCE] without an open section"},
        {"[SOURCE] not closed", one("[METADATA]\n[/METADATA]\n[SOURCE]\nmethod M.[a:0][m:0][p:00][r:v][v:]\nret\n"),
         "main.qas:3: error: unterminated [SOURCE] section"},
        {"[METADATA] not closed", one("[METADATA]\nunit A\n[SOURCE]\n[/SOURCE]\n"),
         "main.qas:1: error: unterminated [METADATA] section (the next section starts at main.qas:3)"},
        {"[RESOURCE] without its closing line", one("[RESOURCE]\nname\n00\nstray\n"),
         "main.qas:4: error: expected [/RESOURCE]"},
        {"a second manifest", one("[MANIFEST]\n[/MANIFEST]\n[MANIFEST]\n[/MANIFEST]\n"),
         "main.qas:3: error: a second [MANIFEST]"},
        {"undefined base class", one("[METADATA]\nclass A Missing 0 U\n[/METADATA]\n"),
         "main.qas:2: error: Class constructor not found! <A>"},
        {"missing include", one("; first line\n.include \"nope.qas\"\n"), "main.qas:2: error: cannot find 'nope.qas'"},
        {"missing resource file", one(".resource \"r\" \"nope.bin\"\n"), "main.qas:1: error: cannot find 'nope.bin'"},
        {"resource inside a section", one("[METADATA]\n.resource \"r\" \"main.qas\"\n[/METADATA]\n"),
         "main.qas:2: error: .resource belongs outside the sections"},
        {"unknown directive", one(".incude \"a.qas\"\n"), "main.qas:1: error: unknown directive '.incude'"},
        {"include cycle",
         {{"main.qas", ".include \"a.qas\"\n"}, {"a.qas", "\n.include \"main.qas\"\n"}},
         "a.qas:2: error: include cycle"},
        {"file included twice",
         {{"main.qas", ".include \"a.qas\"\n.include \"a.qas\"\n"}, {"a.qas", "[METADATA]\n[/METADATA]\n"}},
         "main.qas:2: error: 'a.qas' is included a second time (first at main.qas:1)"},
        {"error inside an included file",
         {{"main.qas", "[METADATA]\n[/METADATA]\n.include \"units/u.qas\"\n"},
          {"units/u.qas", "[SOURCE]\nmethod U.[a:0][m:0][p:00][r:v][v:]\n    ldint 1\n    frob\n    ret\n[/SOURCE]\n"}},
         "units/u.qas:4: error: Unknown instruction <frob>"},
        {"label that marks no instruction",
         one("[METADATA]\n[/METADATA]\n[SOURCE]\nmethod A.[a:0][m:0][p:00][r:v][v:]\n    ret\n@end:\n"
             "method B.[a:0][m:0][p:00][r:v][v:]\n    ret\n[/SOURCE]\n"),
         "main.qas:6: error: label @end marks no instruction"},
        {"label before the first header",
         one("[METADATA]\n[/METADATA]\n[SOURCE]\n@x:\nmethod A.[a:0][m:0][p:00][r:v][v:]\n    ret\n[/SOURCE]\n"),
         "main.qas:4: error: label @x before the first method header"},
        {"labels are scoped to one method",
         one("[METADATA]\n[/METADATA]\n[SOURCE]\nmethod A.[a:0][m:0][p:00][r:v][v:]\n@top:\n    ret\n"
             "method B.[a:0][m:0][p:00][r:v][v:]\n    jmp @top\n    ret\n[/SOURCE]\n"),
         "main.qas:8: error: unknown label @top"},
    };
}

TEST_F(Qobasm, ReportsEachKindOfMistakeAtItsFileAndLine) {
    int n = 0;
    for (const ErrorCase& c : error_cases()) {
        // A directory for each case keeps equal file names such as main.qas apart, and makes sure
        // that an out.qob found at the end could come from this case alone.
        std::string sub = "case" + std::to_string(n++);
        for (const auto& [name, content] : c.files) write(sub + "/" + name, content);
        // Changing into the directory lets the command name the file just as the table does, so
        // messages read "main.qas:12" without the case directory in front.
        RunResult r = run("cd " + sub + " && " + std::string(QOBASM_PATH) + " -o out.qob " + c.files[0].first);
        // Set before the checks, so a failure in any of them shows which case it belongs to; it
        // ends with the loop pass.
        SCOPED_TRACE(c.what);
        expect_clean_exit(r, 1);
        // Further messages in the same output do not matter here; the expected one has to be among
        // them.
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << "expected: " << c.expected << "\ngot:\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(path(sub + "/out.qob")));
    }
}

TEST_F(Qobasm, ReportsEveryErrorOfARun) {
    write("many.qas", around("    frob\n    ldvint x\n    jmp @gone"));
    RunResult r = qobasm("many.qas");
    expect_clean_exit(r, 1);
    EXPECT_NE(r.err.find("many.qas:12: error: Unknown instruction"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("many.qas:13: warning: Not a decimal integer"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("many.qas:14: error: unknown label @gone"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 errors"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qob::tools::test
