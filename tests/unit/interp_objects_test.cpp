// Objects: creation with string fields at every level, constructor chains
// through `create`, destructor order on release, structs made by newobj and
// newstruct, and the errors around creation.
#include <gtest/gtest.h>

#include "interp_support.h"

using namespace qob;
using qob::test::concat;
using qob::test::guarded;
using qob::test::run_programs;

namespace {

// C derives from B and B from A, with a string field at each level, so a level whose string was
// not allocated would show up. SS and Plain have the same fields, which lets `newobj` and
// `newstruct` be compared on equal layouts.
const std::vector<std::string> kChain = {
    "class A object 0 System", "0 1 s string sa 0",
    "class B A 0 System",      "0 1 s string sb 0", "0 1 i int v 0",
    "class C B 0 System",      "0 1 s string sc 0",
    "struct SS [none] System", "0 1 i int x 0", "0 1 s string s 0",
    "struct Plain [none] System", "0 1 i int x 0", "0 1 s string s 0",
    "struct Bare [none] System", "0 1 i int x 0",
};

// Each body probes its own name, so probe order is call order: B probes before `create A`, C after
// `create B`, giving "B()", "A()", "C()". The destructors call no base destructor themselves; the
// chain has to come from the release.
const std::vector<std::string> kChainCode = {
    "method A::A.[a:1][m:0][p:01][r:v][v:i]", "ldstr \"A()\"", "callstd probe", "ldvint 0", "callstd probe", "ret",
    "method A::~A.[a:1][m:0][p:00][r:v][v:]", "ldstr \"~A\"", "callstd probe", "ldthis", "ldpstr A.sa",
    "callstd probe", "ret",
    "method B::B.[a:1][m:0][p:01][r:v][v:i]",
    "ldthis", "ldpstr A.sa", "callstd probe", "ldthis", "ldpstr B.sb", "callstd probe",
    "ldstr \"B()\"", "callstd probe",
    "ldvint 0", "ldthis", "stpint B.v",
    "ldvint 0", "ldint 1", "add", "create A",
    "ret",
    "method B::~B.[a:1][m:0][p:00][r:v][v:]", "ldstr \"~B\"", "callstd probe", "ret",
    "method C::C.[a:1][m:0][p:01][r:v][v:i]",
    "ldthis", "ldpstr C.sc", "callstd probe",
    "ldvint 0", "create B",
    "ldstr \"C()\"", "callstd probe",
    "ldstr \"x\"", "ldthis", "stpstr C.sc",
    "ldstr \"y\"", "ldthis", "stpstr A.sa",
    "ret",
    "method C::~C.[a:1][m:0][p:00][r:v][v:]", "ldstr \"~C\"", "callstd probe", "ret",
};

}  // namespace

// C passes its 10 on to B, which stores it in B.v and hands 10 + 1 to A, hence the 11. C writes
// both strings after the base constructors return, so the last "y" is ~A reading what C stored in
// the base's field.
TEST(Objects, ConstructorAndDestructorChains) {
    run_programs({{"chain", kChain,
                   concat({kChainCode,
                           {"method Main.[a:0][m:0][p:00][r:v][v:pp]",
                            "ldint 10", "newobj C", "stvptr 0",
                            "ldvptr 0", "ldpint B.v", "callstd probe",
                            "ldvptr 0", "ldpstr A.sa", "callstd probe",
                            "ldvptr 0", "ldpstr C.sc", "callstd probe",
                            "ldvptr 0", "callstd free_object",
                            "ret"}}),
                   // string fields of all levels read "" before any constructor wrote them
                   "(string) \"\"; (string) \"\"; (string) \"\"; (string) \"B()\"; (string) \"A()\"; (int) 11; "
                   "(string) \"C()\"; (int) 10; (string) \"y\"; (string) \"x\"; "
                   // destructors most derived first, all before the strings are released
                   "(string) \"~C\"; (string) \"~B\"; (string) \"~A\"; (string) \"y\""}});
}

// `freestr` has to precede `free_block`, because it finds the field through the block. It leaves
// the struct pointer on the stack, as `newstr` does, so one `ldvptr` serves two instructions.
// Plain.s is first read as a raw pointer with `ldpptr` to show the null.
TEST(Objects, StructsFromNewobjAndNewstruct) {
    run_programs({{"structs", kChain,
                   concat({kChainCode,
                           {"method Main.[a:0][m:0][p:00][r:v][v:pp]",
                            // newobj of a struct: zeroed, string fields allocated, no constructor
                            "newobj SS", "stvptr 0",
                            "ldvptr 0", "ldpint SS.x", "callstd probe",
                            "ldvptr 0", "ldpstr SS.s", "callstd probe",
                            "ldstr \"kept\"", "ldvptr 0", "stpstr SS.s",
                            "ldvptr 0", "ldpstr SS.s", "callstd probe",
                            "ldvptr 0", "freestr SS.s", "callstd free_block",
                            // newobj of a struct without string fields
                            "newobj Bare", "stvptr 0", "ldvptr 0", "ldpint Bare.x", "callstd probe",
                            "ldvptr 0", "callstd free_block",
                            // newstruct: the string field stays null until newstr
                            "newstruct Plain", "stvptr 1",
                            "ldvptr 1", "ldpptr Plain.s", "callstd probe",
                            "ldvptr 1", "newstr Plain.s", "ldpstr Plain.s", "callstd probe",
                            "ldvptr 1", "freestr Plain.s", "callstd free_block",
                            "ret"}}),
                   "(int) 0; (string) \"\"; (string) \"kept\"; (int) 0; (pointer) 0; (string) \"\""}});
}

// "K()" is missing from the expected output because the failed conversion of "s" to int stops
// creation before the constructor body. The creation error is reported, not the conversion text.
// Each exception is caught, so the next block still runs; `newobj`, `create` and `throw` give the
// same message for an unknown class.
TEST(Objects, CreationErrors) {
    run_programs({{"errors",
                   {"class K object 0 System", "0 1 s string ks 0"},
                   concat({{"method K::K.[a:1][m:0][p:01][r:v][v:i]", "ldstr \"K()\"", "callstd probe", "ret",
                            "method Main.[a:0][m:0][p:00][r:v][v:p]"},
                           // the constructor's argument cannot be converted: creation is abandoned
                           guarded({"ldstr \"s\"", "newobj K"}, 0, "a"),
                           guarded({"newobj Nope"}, 0, "b"),
                           guarded({"create Nope"}, 0, "c"),
                           guarded({"ldstr \"m\"", "throw Nope"}, 0, "d"),
                           {"ret"}}),
                   "exc K creating error.|; exc Class info not found!|; exc Class info not found!|; "
                   "exc Class info not found!|"}});
}
