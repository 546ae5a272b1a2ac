// The interpreter's combined instructions behave exactly like the sequences
// they stand for: every form, over edge values, with jumps into the middle
// of a sequence, and where the plain sequence would fail (a full stack, a
// null object) with the error reported against the same instruction. Every
// program runs with and without combined instructions (run_programs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/combined_ops.h"
#include "interp_support.h"

using namespace qob;
using qob::test::concat;
using qob::test::guarded;
using qob::test::run_programs;
using qob::test::Script;

namespace {

const char* const kRelations[] = {"beq", "bne", "bgt", "blt", "bge", "ble"};

// For each relation, each way of giving the second operand and each branch
// kind: probes "T" when the branch is taken.
std::vector<std::string> compare_code(int a, int b) {
    std::vector<std::string> code = {"method Main.[a:0][m:0][p:00][r:v][v:ii]", "ldint " + std::to_string(a),
                                     "stvint 0", "ldint " + std::to_string(b), "stvint 1"};
    int n = 0;
    for (const char* rel : kRelations) {
        for (const char* second : {"ldint", "ldvint"}) {
            for (const char* branch : {"cmp", "cmpjmp"}) {
                std::string taken = "@t" + std::to_string(n), after = "@a" + std::to_string(n);
                ++n;
                std::string operand = std::string(second) == "ldvint" ? "ldvint 1" : "ldint " + std::to_string(b);
                std::string jump = std::string(branch) + " " + taken;
                code.insert(code.end(), {"ldvint 0", operand, rel, jump, "ldstr \"F\"", "callstd probe",
                                         "jmp " + after, taken + ":", "ldstr \"T\"", "callstd probe", after + ":"});
            }
        }
    }
    code.push_back("ret");
    return code;
}

// What compare_code prints, from C++'s own comparisons.
std::string compare_want(int a, int b) {
    bool r[] = {a == b, a != b, a > b, a < b, a >= b, a <= b};
    std::string out;
    for (bool v : r)
        for (int second = 0; second < 2; ++second)
            for (int branch = 0; branch < 2; ++branch) {
                bool taken = branch == 0 ? !v : v;   // cmp jumps on false, cmpjmp on true
                out += std::string(out.empty() ? "" : "; ") + "(string) \"" + (taken ? "T" : "F") + "\"";
            }
    return out;
}

}  // namespace

TEST(Combined, CompareAndBranchForms) {
    std::vector<qob::test::Program> programs;
    const int pairs[][2] = {{1, 2}, {2, 2}, {3, 2}, {-1, 0}, {-2147483647 - 1, 2147483647}};
    for (auto& p : pairs)
        programs.push_back({"compare", {}, compare_code(p[0], p[1]), compare_want(p[0], p[1])});
    run_programs(programs);
}

TEST(Combined, ArithmeticForms) {
    run_programs({{"arith", {},
                   {"method Main.[a:0][m:0][p:00][r:v][v:iii]",
                    "ldint 2147483647", "stvint 0", "ldint 3", "stvint 1",
                    "ldvint 0", "ldint 1", "add", "stvint 2", "ldvint 2", "callstd probe",
                    "ldvint 0", "ldvint 1", "add", "stvint 2", "ldvint 2", "callstd probe",
                    "ldvint 1", "ldint 5", "sub", "stvint 2", "ldvint 2", "callstd probe",
                    "ldvint 1", "ldvint 0", "sub", "stvint 2", "ldvint 2", "callstd probe",
                    "ldvint 0", "ldint 2", "mul", "stvint 2", "ldvint 2", "callstd probe",
                    "ldvint 1", "ldvint 1", "mul", "stvint 2", "ldvint 2", "callstd probe",
                    "ldvint 0", "ldint 1", "add", "callstd probe",
                    "ldvint 1", "ldvint 0", "add", "callstd probe",
                    "ldvint 1", "ldint 4", "sub", "callstd probe",
                    "ldvint 1", "ldvint 1", "sub", "callstd probe",
                    "ldvint 1", "ldint -3", "mul", "callstd probe",
                    "ldvint 1", "ldvint 0", "mul", "callstd probe",
                    // a store into the slot that is read
                    "ldvint 1", "ldint 1", "add", "stvint 1", "ldvint 1", "callstd probe",
                    "ret"},
                  "(int) -2147483648; (int) -2147483646; (int) -2; (int) -2147483644; (int) -2; (int) 9; "
                  "(int) -2147483648; (int) -2147483646; (int) -1; (int) 0; (int) -9; (int) 2147483645; (int) 4"}});
}

TEST(Combined, JumpsIntoTheMiddleOfASequence) {
    // The second pass lands on `ldint 10` of `ldvint 0; ldint 10; blt; cmp`
    // with a value already on the stack, and on `add` of an arithmetic form.
    run_programs({{"middle", {},
                   {"method Main.[a:0][m:0][p:00][r:v][v:ii]",
                    "ldint 0", "stvint 0", "ldint 0", "stvint 1",
                    "ldint 20", "jmp @mid",
                    "@top:", "ldvint 0",
                    "@mid:", "ldint 10", "blt", "cmp @out",
                    "inc 0", "jmp @top",
                    "@out:", "ldvint 0", "callstd probe",
                    "ldint 5", "ldint 6", "jmp @add",
                    "ldvint 1", "ldint 100",
                    "@add:", "add", "stvint 1", "ldvint 1", "callstd probe",
                    "ret"},
                  "(int) 0; (int) 11"}});
}

TEST(Combined, IncrementAndJump) {
    run_programs({{"inc jmp", {},
                   {"method Main.[a:0][m:0][p:00][r:v][v:iiiiiiiiiiiii]",
                    "ldint 0", "stvint 3", "ldint 0", "stvint 12",
                    "@a:", "ldvint 3", "ldint 5", "bge", "cmpjmp @b", "inc 3", "jmp @a",
                    "@b:", "ldvint 12", "ldint 7", "bge", "cmpjmp @c", "inc 12", "jmp @b",
                    "@c:", "ldvint 3", "callstd probe", "ldvint 12", "callstd probe", "ret"},
                  "(int) 5; (int) 7"}});
}

TEST(Combined, FieldLoadsAndNullObjects) {
    run_programs({{"fields", {"class P object 0 System", "0 1 i int n 0", "0 1 p pointer q 0"},
                   concat({{"method P::P.[a:1][m:0][p:00][r:v][v:]", "ret",
                            "method P::Get.[a:1][m:0][p:00][r:v][v:]", "ldthis", "ldpint P.n", "callstd probe",
                            "ldthis", "ldpptr P.q", "callstd probe", "ret",
                            "method Main.[a:0][m:0][p:00][r:v][v:pp]",
                            "newobj P", "stvptr 1", "ldint 7", "ldvptr 1", "stpint P.n",
                            "ldint 9", "ldvptr 1", "stpptr P.q",
                            "ldvptr 1", "ldpint P.n", "callstd probe", "ldvptr 1", "ldpptr P.q", "callstd probe",
                            "ldvptr 1", "call P::Get"},
                           guarded({"ldint 0", "call P::Get"}, 0, "a"),
                           {"ldvptr 1", "callstd free_object"},
                           guarded({"ldint 0", "stvptr 1", "ldvptr 1", "ldpint P.n"}, 0, "b"),
                           {"ret"}}),
                   "(int) 7; (pointer) 9; (int) 7; (pointer) 9; exc Null pointer access.|P::Get/ldpint; "
                   "exc Null pointer access.|"}});
}

TEST(Combined, StringAppendInPlace) {
    run_programs({{"append",
                   {"struct CString [none] System", "0 1 p pointer data 0", "0 1 i int len 0", "0 1 i int mlen 0",
                    "struct Cell [none] System", "0 1 p CString value 0"},
                   {"method Main.[a:0][m:0][p:00][r:v][v:ss]",
                    "ldvstr 0", "ldstr \"ab\"", "add", "stvstr 0",
                    "ldvstr 0", "ldstr \"\"", "add", "stvstr 0",
                    "ldvstr 0", "ldvstr 0", "add", "stvstr 0",
                    "ldvstr 0", "callstd probe",
                    "ldstr \"x\"", "stvstr 1",
                    "ldvstr 0", "ldvstr 1", "add", "stvstr 0",
                    "ldvstr 0", "callstd probe",
                    // the capacity grows exactly, as for a stored result
                    "ldref 0", "ldpptr Cell.value", "ldpint CString.mlen", "callstd probe",
                    // a different target slot is no append
                    "ldvstr 1", "ldvstr 0", "add", "stvstr 0", "ldvstr 0", "callstd probe",
                    "ret"},
                  "(string) \"abab\"; (string) \"ababx\"; (int) 5; (string) \"xababx\""}});
}

// (ldvstr a | ldstr L); [ldstr | ldvstr]{0,2}; callstd H, where H reads the
// slot or literal itself (the std functions that have such a form): the same
// results as with the copy, the slot and the literal unchanged, and the plain
// sequence where the stack is too full for the pushes.
TEST(Combined, StdFunctionsReadStringSlots) {
    run_programs({{"string slots",
                   {},
                   concat({{"method Fill2047.[a:0][m:0][p:00][r:v][v:s]", "ldstr \"abc\"", "stvstr 0"},
                           std::vector<std::string>(2047, "ldint 1"),
                           {"ldvstr 0", "ldstr \"b\"", "callstd PosStr", "ret"},
                           {"method Main.[a:0][m:0][p:00][r:v][v:ssp]",
                            "ldstr \"banana\"", "stvstr 0", "ldstr \"an\"", "stvstr 1",
                            "ldvstr 0", "callstd Length", "callstd probe",
                            "ldvstr 0", "ldstr \"na\"", "callstd PosStr", "callstd probe",
                            "ldvstr 0", "ldvstr 1", "callstd PosStr", "callstd probe",
                            "ldvstr 0", "ldvstr 1", "callstd Compare", "callstd probe",
                            "ldvstr 0", "ldstr \"a\"", "ldstr \"<A>\"", "callstd ReplaceStr", "callstd probe",
                            "ldvstr 0", "ldvstr 1", "ldstr \"\"", "callstd ReplaceStr", "callstd probe",
                            "ldvstr 0", "ldstr \"AN\"", "ldvstr 1", "callstd ReplaceText", "callstd probe",
                            "ldvstr 0", "ldstr \"x\"", "ldstr \"y\"", "callstd ReplaceStr", "callstd probe",
                            "ldvstr 0", "callstd probe",
                            "ldstr \" 12 \"", "stvstr 1",
                            "ldvstr 1", "callstd Trim", "callstd probe",
                            "ldvstr 1", "callstd StrToInt", "callstd probe",
                            "ldvstr 1", "callstd Hash", "callstd probe",
                            // the first text a literal: it stays as it is
                            "ldstr \"banana\"", "ldstr \"na\"", "callstd PosStr", "callstd probe",
                            "ldstr \"banana\"", "ldstr \"a\"", "ldvstr 1", "callstd ReplaceStr", "callstd probe",
                            "ldstr \"banana\"", "callstd probe",
                            "ldstr \"-42x\"", "callstd StrToInt", "callstd probe",
                            // texts that are only the later arguments: the first came before
                            "ldvstr 0", "ldstr \"\"", "add", "ldstr \"na\"", "callstd PosStr", "callstd probe",
                            "ldvstr 0", "ldstr \"\"", "add", "ldvstr 1", "ldstr \"-\"", "callstd ReplaceStr",
                            "callstd probe"},
                           guarded({"callmtd Fill2047"}, 2, "f"),
                           {"ret"}}),
                   "(int) 6; (int) 3; (int) 2; (int) 1; (string) \"b<A>n<A>n<A>\"; (string) \"ba\"; "
                   "(string) \"banana\"; (string) \"banana\"; (string) \"banana\"; (string) \"12\"; (int) 12; "
                   "(int) 67918112; (int) 3; (string) \"b 12 n 12 n 12 \"; (string) \"banana\"; (int) -42; (int) 3; (string) \"banana\"; "
                   "exc Evaluation stack overflow.|Fill2047/ldstr"}});
}

#ifndef _WIN32
// An error raised by the function is reported against the callstd, as in the
// plain sequence (the host build refuses the digests).
TEST(Combined, AFailingStringSlotCallIsTheCallstds) {
    run_programs({{"string slot error",
                   {},
                   concat({{"method Digest.[a:0][m:0][p:00][r:v][v:s]", "ldstr \"text\"", "stvstr 0", "ldvstr 0",
                            "callstd Md5", "ret"},
                           {"method Main.[a:0][m:0][p:00][r:v][v:p]"},
                           guarded({"callmtd Digest"}, 0, "m"),
                           {"ret"}}),
                   "exc Md5: no cryptographic provider on this platform.|Digest/callstd"}});
}
#endif

TEST(Combined, FailuresAreThoseOfThePlainSequence) {
    // A callee that fills the stack to `fill` cells, then runs a combined form.
    auto filler = [](const char* name, int fill, std::vector<std::string> tail) {
        std::vector<std::string> code = {std::string("method ") + name + ".[a:0][m:0][p:00][r:v][v:ii]"};
        for (int i = 0; i < fill; ++i) code.push_back("ldint 1");
        code.insert(code.end(), tail.begin(), tail.end());
        code.push_back("ret");
        return code;
    };
    run_programs({{"full stack",
                   {},
                   concat({filler("Fill2048", 2048, {"ldvint 0", "ldint 1", "add", "stvint 0"}),
                           filler("Fill2047", 2047, {"ldvint 0", "ldint 1", "blt", "cmp @x", "@x:"}),
                           filler("Fill2046", 2046, {"ldvint 0", "ldvint 1", "bne", "cmpjmp @y", "@y:", "ldint 1",
                                                     "ldint 1", "ldint 1"}),
                           {"method Main.[a:0][m:0][p:00][r:v][v:p]"},
                           guarded({"callmtd Fill2048"}, 0, "a"),
                           guarded({"callmtd Fill2047"}, 0, "b"),
                           guarded({"callmtd Fill2046"}, 0, "c"),
                           {"ret"}}),
                   "exc Evaluation stack overflow.|Fill2048/ldvint; exc Evaluation stack overflow.|Fill2047/ldint; "
                   "exc Evaluation stack overflow.|Fill2046/ldint"}});
}

TEST(Combined, LongForms) {
    // Slot 0 holds 2^40 + 6, slot 1 the result of each form.
    run_programs({{"long", {},
                   {"method Main.[a:0][m:0][p:00][r:v][v:lli]",
                    "ldlong 1099511627782", "stvlng 0",
                    // ldvlng a; ldint k; <rel>; cmp / cmpjmp
                    "ldvlng 0", "ldint 6", "bgt", "cmp @a", "ldstr \"gt\"", "callstd probe", "@a:",
                    "ldvlng 0", "ldint 6", "beq", "cmpjmp @b", "ldstr \"ne\"", "callstd probe", "@b:",
                    "ldvlng 0", "ldint -1", "ble", "cmp @c", "ldstr \"not here\"", "callstd probe", "@c:",
                    // ldvlng a; ldint k; op (pushed) and op; stvlng c
                    "ldvlng 0", "ldint 4", "add", "callstd probe",
                    "ldvlng 0", "ldint 7", "sub", "callstd probe",
                    "ldvlng 0", "ldint -2", "mul", "callstd probe",
                    "ldvlng 0", "ldint 2", "div", "callstd probe",
                    "ldvlng 0", "ldint 4", "div", "callstd probe",   // inexact: a double
                    "ldvlng 0", "ldint 5", "rem", "callstd probe",
                    "ldvlng 0", "ldint 1", "add", "stvlng 1", "ldvlng 1", "callstd probe",
                    "ldvlng 0", "ldint 2", "div", "stvlng 1", "ldvlng 1", "callstd probe",
                    "ldvlng 0", "ldint 0", "div", "stvlng 1",   // raises: not combined
                    "ret"},
                  "(string) \"gt\"; (string) \"ne\"; (long) 1099511627786; (long) 1099511627775; "
                  "(long) -2199023255564; (long) 549755813891; (double) 274877906945.5; (long) 2; "
                  "(long) 1099511627783; (long) 549755813891"}});
}

TEST(Combined, TopOfStackForms) {
    run_programs({{"top", {},
                   concat({{"method Main.[a:0][m:0][p:00][r:v][v:lp]",
                            // (int or long on top) ldint k; <rel>; cmp / cmpjmp
                            "ldint 5", "ldint 5", "beq", "cmp @a", "ldstr \"int eq\"", "callstd probe", "@a:",
                            "ldlong 5000000000", "ldint 5", "bgt", "cmpjmp @b", "ldstr \"not here\"",
                            "callstd probe", "@b:",
                            "lddbl 2.5", "ldint 2", "bgt", "cmp @c", "ldstr \"double gt\"", "callstd probe", "@c:",
                            // ldint k; ldvlng a; add|mul
                            "ldlong -3", "stvlng 0",
                            "ldint 10", "ldvlng 0", "add", "callstd probe",
                            "ldint 3", "ldvlng 0", "mul", "callstd probe",
                            // (int or long on top) ldint k; add|sub; stvlng c
                            "ldint 2147483647", "ldint 1", "add", "stvlng 0", "ldvlng 0", "callstd probe",
                            "ldlong 2147483647", "ldint 1", "add", "stvlng 0", "ldvlng 0", "callstd probe",
                            "ldlong 0", "ldint 1", "sub", "stvlng 0", "ldvlng 0", "callstd probe"},
                           guarded({"lddbl 1.5", "ldint 1", "add", "stvlng 0"}, 1),
                           guarded({"ldstr \"s\"", "ldint 1", "beq", "cmp @z", "@z:"}, 1, "b"),
                           {"ret"}}),
                   "(string) \"int eq\"; (string) \"double gt\"; (long) 7; (long) -9; (long) -2147483648; "
                   "(long) 2147483648; (long) -1; exc Cannot convert 'double' to 'long'|; "
                   "exc Cannot convert 'int' to 'string'|"}});
}

// Every line of combined_ops.def, from its own sequence: the form is
// installed on the sequence's first instruction, and the program prints the
// same with and without it, over values that take and skip each branch.
namespace {

// The operand text an opcode gets in the generated sequences: slot 0 and 1
// ints (a, b), 2 a long, 3 the object, 4 and 5 strings (equal for a = 3), 6 an int and 7 a long
// to store into, 8 and 9 doubles (a / 2 and 1.25, 9 also stored into); the
// constants are 3 and 0.75.
std::string operand_line(int op, int position) {
    switch (op) {
        case op_ldvint: return position == 0 ? "ldvint 0" : "ldvint 1";
        case op_ldvlng: return "ldvlng 2";
        case op_ldvptr: return "ldvptr 3";
        case op_ldvstr: return position == 0 ? "ldvstr 4" : "ldvstr 5";
        case op_ldint: return "ldint 3";
        case op_ldvdbl: return position == 0 ? "ldvdbl 8" : "ldvdbl 9";
        case op_lddbl: return "lddbl 0.75";
        case op_stvdbl: return "stvdbl 9";
        case op_ldstr: return "ldstr \"+\"";
        case op_callstd: return "callstd GetObjField";   // with ldstr: a member name from the code
        case op_ldthis: return "ldthis";
        case op_ldpint: return "ldpint Box.n";
        case op_ldpptr: return "ldpptr Box.q";
        case op_stpint: return "stpint Box.n";
        case op_stpstr: return "stpstr Box.t";
        case op_stvint: return "stvint 6";
        case op_stvlng: return "stvlng 7";
        case op_stvstr: return "stvstr 4";
        case op_inc: return "inc 6";
        case op_cmp: return "cmp @taken";
        case op_cmpjmp: return "cmpjmp @taken";
        case op_jmp: return "jmp @taken";
        default: return opcode_info(op)->mnemonic;
    }
}

bool leaves_a_value(const CombinedInfo& c) {
    int last = 0;
    for (uint8_t op : c.sequence)
        if (op) last = op;
    return last == op_add || last == op_sub || last == op_mul || last == op_div || last == op_rem ||
           last == op_ldpint || last == op_ldpptr || last == op_beq || last == op_bne;
}

}  // namespace

TEST(Combined, EachFormIsInstalledOnItsSequenceAndActsLikeIt) {
    const std::vector<std::string> metadata = {"class Box object 0 System", "0 1 i int n 0", "0 1 p pointer q 0",
                                               "0 1 s string t 0"};
    for (const CombinedInfo& c : kCombined) {
        if (c.condition == c_header) continue;
        for (int a : {3, 7, -5}) {
            for (const char* top : {"ldint 7", "ldlong 5000000007", "lddbl 7.5", "lddbl -0.5"}) {
                // A value on top for the forms that start with the constant,
                // and for the double forms that take the top.
                // (An int on top of a double form takes its plain way.)
                bool int_top = (c.sequence[0] == op_ldint && c.sequence[1] != op_ldvlng) ||
                               (c.sequence[0] == op_ldthis && c.sequence[1] == op_stpint);
                bool double_top = (c.sequence[0] == op_lddbl && c.sequence[1] != op_ldvdbl) ||
                                  (c.sequence[0] == op_ldvdbl && c.sequence[1] != op_ldvdbl && c.sequence[1] != op_stvdbl) ||
                                  (c.sequence[0] == op_ldvdbl && c.sequence[1] == op_ldvdbl && c.sequence[3] != 0);
                bool needs_top = int_top || double_top;
                bool double_value = std::string(top).rfind("lddbl", 0) == 0;
                if (!needs_top && std::string(top) != "ldint 7") continue;
                if (int_top && double_value) continue;
                if (double_top && std::string(top) == "ldlong 5000000007") continue;
                if (c.sequence[1] == op_stpint && std::string(top) != "ldint 7") continue;
                std::vector<std::string> code = {
                    "method Box::Box.[a:1][m:0][p:00][r:v][v:]", "ldint 41", "ldthis", "stpint Box.n", "ret",
                    "method Main.[a:0][m:0][p:00][r:v][v:p]", "newobj Box", "stvptr 0", "ldvptr 0",
                    "call Box::Run", "ldvptr 0", "callstd free_object", "ret",
                    "method Box::Run.[a:0][m:0][p:00][r:v][v:iilpssildd]", "ldint " + std::to_string(a), "stvint 0",
                    "ldint 3", "stvint 1", "ldlong " + std::to_string(a * 1000000007LL), "stvlng 2", "ldthis",
                    "stvptr 3", "ldstr \"ab\"", "stvstr 4", a == 3 ? "ldstr \"ab\"" : "ldstr \"cd\"", "stvstr 5", "ldint 40", "stvint 6",
                    "ldint 9", "stvlng 7", "lddbl " + std::to_string(a * 0.5), "stvdbl 8", "lddbl 1.25", "stvdbl 9"};
                if (needs_top) code.push_back(top);
                // A std function taking a member name reads field n of the
                // object; one reading its first text where it lies gets as
                // many texts as it takes (Length, PosStr, ReplaceStr).
                bool named = c.condition == c_named_std || c.condition == c_obj_named_std;
                bool texts = c.condition == c_string_args;
                if (c.condition == c_named_std) code.push_back("ldvptr 3");
                size_t first = code.size();
                int pushed = 0;
                for (int i = 0; i < kMaxCombinedLength && c.sequence[i]; ++i) {
                    int op = c.sequence[i];
                    if (named && op == op_ldstr)
                        code.push_back("ldstr \"n\"");
                    else if (texts && op == op_callstd)
                        code.push_back(pushed == 1 ? "callstd Length" : pushed == 2 ? "callstd PosStr" : "callstd ReplaceStr");
                    else if (texts && op == op_ldstr && i > 0)
                        code.push_back("ldstr \"b\"");
                    else
                        code.push_back(operand_line(op, i));
                    if (op == op_ldstr || op == op_ldvstr) ++pushed;
                }
                if (leaves_a_value(c) || named || texts) code.push_back("callstd probe");
                code.insert(code.end(), {"ldstr \"on\"", "callstd probe", "jmp @end", "@taken:", "ldstr \"jumped\"",
                                         "callstd probe", "@end:", "ldvint 6", "callstd probe", "ldvlng 7",
                                         "callstd probe", "ldvstr 4", "callstd probe", "ldvdbl 9", "callstd probe",
                                         "ldvptr 3", "ldpint Box.n", "callstd probe", "ldvptr 3", "ldpstr Box.t",
                                         "callstd probe", "ret"});
                const std::string what = std::string(c.text) + " with a = " + std::to_string(a) + ", " + top;
                std::string outputs[2];
                for (bool combined : {true, false}) {
                    set_combined_instructions(combined);
                    Script s;
                    ASSERT_TRUE(s.load(metadata, code)) << what;
                    EXPECT_EQ(s.run("Main"), "") << what;
                    outputs[combined] = s.joined();
                    if (!combined) continue;
                    Instruction* run = s.method("Box::Run");
                    ASSERT_NE(run, nullptr);
                    Instruction* at = run;
                    for (size_t k = 13; k < first; ++k) at = at->next;   // the header is line 13
                    EXPECT_EQ(at->opcode, c.number) << what << ": installed " << at->opcode;
                }
                set_combined_instructions(true);
                EXPECT_EQ(outputs[1], outputs[0]) << what;
            }
        }
    }
}
