// Running loaded packages: slot and field access, branches, calls of every
// kind, variable arguments, objects and their constructor and destructor
// chains, virtual calls, and the errors the interpreter makes of what the
// format leaves undefined. Each program prints through `callstd probe`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp_support.h"

using namespace qob;
using qob::test::concat;
using qob::test::guarded;
using qob::test::run_programs;
using qob::test::Script;


// The letters after v: number the slots from 0, so slot 4 is the c slot, slot 10 the s slot and
// slot 12 a second e slot. Each value is stored and loaded with the suffix of its slot, and the
// probe shows both the type the load pushes and what is left of the value.
TEST(Exec, SlotLoadsAndStoresOfEverySuffix) {
    // Narrow slots keep the low bits. 131071 is 0x1FFFF, and its low 16 bits read back unsigned as
    // 65535. Bytes and shorts are signed: 200 becomes 200 - 256 = -56, 300 becomes 300 - 256 = 44,
    // and 32768 becomes -32768. A nonzero number stored as bool is true, and 0.1 comes back from
    // the float slot with single precision. `inc 0` and `inc_0` are two forms of the same step,
    // taking 41 to 43 before `dec` gives 42.
    run_programs({{"slots", {},
                   {"method Main.[a:0][m:0][p:00][r:v][v:ilnpcemdfbste]",
                    "ldint -5", "stvint 0", "ldvint 0", "callstd probe",
                    "ldint -2", "stvlng 1", "ldvlng 1", "callstd probe",
                    "ldlong 1099511627776", "stvlng 1", "ldvlng 1", "callstd probe",
                    "ldint 7", "stvntv 2", "ldvntv 2", "callstd probe",
                    "ldint 5", "stvptr 3", "ldvptr 3", "callstd probe",
                    "ldint 131071", "stvchr 4", "ldvchr 4", "callstd probe",
                    "ldint 200", "stvbyt 5", "ldvbyt 5", "callstd probe",
                    "ldint 300", "stvbyt 12", "ldvbyt 12", "callstd probe",
                    "ldint 32768", "stvshrt 6", "ldvshrt 6", "callstd probe",
                    "ldint 3", "stvdbl 7", "ldvdbl 7", "callstd probe",
                    "lddbl 0.1", "stvflt 8", "ldvflt 8", "callstd probe",
                    "ldint 2", "stvbln 9", "ldvbln 9", "callstd probe",
                    "ldstr \"hi\"", "stvstr 10", "ldvstr 10", "callstd probe",
                    "ldstr \"\"", "stvstr 10", "ldvstr 10", "callstd probe",
                    "ldint 0", "stvmtd 11", "ldvmtd 11", "callstd probe",
                    "ldint 41", "stvint 0", "inc 0", "inc_0", "ldvint 0", "callstd probe",
                    "dec 0", "ldvint 0", "callstd probe",
                    "ret"},
                  "(int) -5; (long) -2; (long) 1099511627776; (int) 7; (pointer) 5; (int) 65535; (int) -56; "
                  "(int) 44; (int) -32768; (double) 3; (double) 0.100000001490116; (bool) true; (string) \"hi\"; "
                  "(string) \"\"; (method) 0,0; (int) 43; (int) 42"}});
}

// The ten p slots push the b slot to index 10, beyond the single digit of the `inc_9` form used on
// slot 9. The pointer goes from 9 to 10, so the step is one and is not scaled by any element size.
TEST(Exec, SlotIncrementIgnoresTheDeclaredType) {
    // inc works on the 32-bit content whatever the letter: a bool slot holding
    // 41 becomes 42.
    run_programs({{"inc", {},
                   {"method Main.[a:0][m:0][p:00][r:v][v:ppppppppppb]", "ldint 41", "stvint 10", "inc 10",
                    "ldvint 10", "callstd probe", "ldint 9", "stvptr 9", "inc_9", "ldvptr 9", "callstd probe", "ret"},
                  "(int) 42; (pointer) 10"}});
}

TEST(Exec, FieldLoadsAndStoresOfEverySuffix) {
    // The order of the fields matters, because the test also checks the offset of fd. The expected
    // 32 fits natural alignment with 4-byte native and pointer fields: fi 0, fl 8, fn 16, fp 20,
    // fc 24, fe 26, fm 28, fd 32.
    std::vector<std::string> rec = {
        "struct Rec [none] System", "0 1 i int fi 0", "0 1 l long fl 0", "0 1 n native fn 0",
        "0 1 p pointer fp 0", "0 1 c char fc 0", "0 1 e byte fe 0", "0 1 m short fm 0",
        "0 1 d double fd 0", "0 1 f float ff 0", "0 1 b bool fb 0", "0 1 s string fs 0",
        "0 1 t method ft 0",
    };
    // Writes a value to a field and reads it back. The value is pushed first and the struct
    // address last, as the store takes the address from the top. Slot 0 must already hold the
    // struct.
    auto store_load = [](const char* value, const char* suffix, const char* field) {
        return std::vector<std::string>{value, "ldvptr 0", std::string("stp") + suffix + " Rec." + field, "ldvptr 0",
                                        std::string("ldp") + suffix + " Rec." + field, "callstd probe"};
    };
    // `newstr` and `freestr` leave the struct address on the stack, so the next instruction can
    // use it without another `ldvptr 0`. The string field has to be allocated before the fs store,
    // since a string store into a null field raises an error. `ldpref` with a field gives that
    // field's address, hence 32 for fd, and without one the address itself, hence 0. After
    // `freestr` the field reads as null, and freeing it a second time is accepted; the block
    // itself goes last.
    run_programs({{"fields", rec,
                   concat({{"method Main.[a:0][m:0][p:00][r:v][v:pp]", "newstruct Rec", "stvptr 0",
                            // a new struct's string field is null until newstr
                            "ldvptr 0", "ldpptr Rec.fs", "callstd probe",
                            "ldvptr 0", "newstr Rec.fs", "ldpstr Rec.fs", "callstd probe"},
                           store_load("ldint -5", "int", "fi"),
                           store_load("ldint -1", "lng", "fl"),
                           store_load("ldint 8", "ntv", "fn"),
                           store_load("ldglb", "ptr", "fp"),
                           store_load("ldint -1", "chr", "fc"),
                           store_load("ldint 200", "byt", "fe"),
                           store_load("ldint 32768", "shrt", "fm"),
                           store_load("ldint 2", "dbl", "fd"),
                           store_load("lddbl 0.1", "flt", "ff"),
                           store_load("ldint 5", "bln", "fb"),
                           store_load("ldstr \"text\"", "str", "fs"),
                           store_load("ldint 0", "mtd", "ft"),
                           {"ldvptr 0", "ldpref Rec.fd", "ldvptr 0", "sub", "callstd probe",
                            "ldvptr 0", "ldpref", "ldvptr 0", "sub", "callstd probe",
                            "ldglb", "ldglb", "sub", "callstd probe",
                            "ldvptr 0", "freestr Rec.fs", "ldpptr Rec.fs", "callstd probe",
                            "ldvptr 0", "freestr Rec.fs", "callstd free_block",
                            "ret"}}),
                   "(pointer) 0; (string) \"\"; (int) -5; (long) -1; (int) 8; (pointer) GLOBAL; (int) 65535; "
                   "(int) -56; (int) -32768; (double) 2; (double) 0.100000001490116; (bool) true; "
                   "(string) \"text\"; (method) 0,0; (int) 32; (int) 0; (int) 0; (pointer) 0"}});
}

TEST(Exec, BranchesTakeTheirBool) {
    // `cmp` jumps when the value is false and `cmpjmp` when it is true. So 1 < 2 falls through
    // `cmp @a` and prints, while `cmpjmp @b` skips its message. The 0.5 must count as true, which
    // it would not if it were first cut to an int. Equal strings compare by content and print
    // "equal". The loop leaves through `cmp @done` once 3 < 3 is false, with 3 in the slot.
    run_programs({{"branches", {},
                   {"method Main.[a:0][m:0][p:00][r:v][v:i]",
                    "ldint 1", "ldint 2", "blt", "cmp @a", "ldstr \"cmp fell through\"", "callstd probe",
                    "@a:", "ldint 1", "ldint 2", "blt", "cmpjmp @b", "ldstr \"not here\"", "callstd probe",
                    "@b:", "ldint 0", "cmp @c", "ldstr \"not here\"", "callstd probe",
                    "@c:", "lddbl 0.5", "cmpjmp @d", "ldstr \"not here\"", "callstd probe",
                    "@d:", "ldstr \"Main\"", "ldstr \"Main\"", "beq", "cmp @e", "ldstr \"equal\"", "callstd probe",
                    "@e:",
                    // a counted loop back through jmp
                    "ldint 0", "stvint 0",
                    "@loop:", "ldvint 0", "ldint 3", "blt", "cmp @done", "inc 0", "jmp @loop",
                    "@done:", "ldvint 0", "callstd probe",
                    // jumping to the header restarts the method: not done here
                    "ret"},
                  "(string) \"cmp fell through\"; (string) \"equal\"; (int) 3"}});
}

TEST(Exec, ConstantsAndThisAndGlobal) {
    // An int constant keeps 32 bits: 4294967295 reads back as -1, and 0xCC0020 is 13369376. An
    // unknown type has size 0 instead of raising an error, and `ldthis` in a method without an
    // instance gives null. The class value from `ldcls` must equal the FClassInfo field of a new
    // object. Thing::Me subtracts its this from itself, so it prints 0. The instructions from
    // `ldntv` to `newarr` come last and must add nothing to the output.
    run_programs({{"constants", {"class Thing object 0 System"},
                   {"method Thing::Thing.[a:1][m:0][p:00][r:v][v:]", "ret",
                    "method Thing::Me.[a:1][m:0][p:00][r:v][v:]", "ldthis", "ldthis", "sub", "callstd probe", "ret",
                    "method Main.[a:0][m:0][p:00][r:v][v:p]",
                    "ldlong -9000000000", "callstd probe",
                    "lddbl 2.5", "callstd probe",
                    "ldint 0xCC0020", "callstd probe",
                    "ldint 4294967295", "callstd probe",
                    "ldstr \"Main\"", "ldcnst crlf", "add", "callstd probe",
                    "ldint 1", "ldcnst lf", "callstd probe",   // pushes nothing: probes the 1
                    "sizeof int", "callstd probe",
                    "sizeof Nope", "callstd probe",
                    "ldthis", "callstd probe",
                    "ldglb", "callstd probe",
                    "newobj Thing", "stvptr 0",
                    "ldcls Thing", "ldvptr 0", "ldpptr object.FClassInfo", "beq", "callstd probe",
                    "ldvptr 0", "call Thing::Me",
                    "ldvptr 0", "callstd free_object",
                    "ldntv", "bnot", "ldprp A.b", "stprp A.b", "stevent A.b", "newarr Thing",
                    "ret"},
                  "(long) -9000000000; (double) 2.5; (int) 13369376; (int) -1; (string) \"Main\r\n\"; (int) 1; "
                  "(int) 4; (int) 0; (pointer) 0; (pointer) GLOBAL; (bool) true; (int) 0"}});
}

TEST(Exec, CallsConvertArgumentsAndReturnOneValue) {
    // Arguments take the declared parameter types, so Add gets 1 and 2 as doubles and returns 3 as
    // a double. In Greet, `empty` drops the int on top and the string below it is returned. Extra
    // leaves 100 and 200 behind; they must vanish, so that after the result 5 the caller finds its
    // own 9. Nothing returns no value and likewise leaves only the 9. The last two lines show that
    // method values compare by instance as well as by method: Add bound to GLOBAL equals itself
    // but differs from Add bound to null.
    run_programs({{"calls", {},
                   {"method Add.[a:0][m:0][p:02][r:d][v:dd]", "ldvdbl 0", "ldvdbl 1", "add", "return", "ret",
                    "method Greet.[a:0][m:0][p:02][r:s][v:is]", "ldvstr 1", "ldvint 0", "empty", "return", "ret",
                    "method Extra.[a:0][m:0][p:01][r:i][v:i]", "ldint 100", "ldint 200", "ldvint 0", "return", "ret",
                    "method Nothing.[a:0][m:0][p:02][r:v][v:ii]", "ldint 1", "ldint 2", "ret",
                    "method GetM.[a:0][m:0][p:00][r:t][v:]", "ldint 1", "ldint 2", "ldglb", "ldmtd Add", "return", "ret",
                    "method Main.[a:0][m:0][p:00][r:v][v:p]",
                    "ldint 1", "ldint 2", "callmtd Add", "callstd probe",
                    "ldint 1", "ldstr \"b\"", "callmtd Greet", "callstd probe",
                    "ldint 9", "ldint 5", "callmtd Extra", "callstd probe", "callstd probe",
                    "ldint 9", "ldint 1", "ldint 2", "callmtd Nothing", "callstd probe",
                    "callmtd GetM", "ldglb", "ldmtd Add", "beq", "callstd probe",
                    "callmtd GetM", "ldint 0", "ldmtd Add", "bne", "callstd probe",
                    "ret"},
                  "(double) 3; (string) \"b\"; (int) 5; (int) 9; (int) 9; (bool) true; (bool) true"}});
}

TEST(Exec, InstanceAndVirtualCalls) {
    // C declares no method besides its constructor, so a virtual call on a C object has to find
    // its target in B or A. The field n belongs to A and is reached through a C pointer as well.
    std::vector<std::string> md = {"class A object 0 System", "0 1 i int n 0", "class B A 0 System",
                                   "class C B 0 System"};
    // Arguments are pushed first and the object last. `callvirt Show` on the C object runs
    // B::Show, the nearest one up the chain, which prints its argument 3. Only is found by
    // `callvirt` too, and it reads back the 77 stored just before. `call A::Show` on the same C
    // object runs A's version although B has its own, which is what sets the two calls apart.
    std::vector<std::string> code = {
        "method A::A.[a:1][m:0][p:00][r:v][v:]", "ret",
        "method B::B.[a:1][m:0][p:00][r:v][v:]", "ret",
        "method C::C.[a:1][m:0][p:00][r:v][v:]", "ret",
        "method A::Show.[a:1][m:1][p:01][r:v][v:i]", "ldstr \"A.Show\"", "callstd probe", "ret",
        "method A::Only.[a:1][m:0][p:00][r:i][v:]", "ldthis", "ldpint A.n", "return", "ret",
        "method B::Show.[a:1][m:2][p:01][r:v][v:i]", "ldstr \"B.Show\"", "callstd probe", "ldvint 0",
        "callstd probe", "ret",
        "method Main.[a:0][m:0][p:00][r:v][v:ppp]",
        "newobj A", "stvptr 0", "newobj B", "stvptr 1", "newobj C", "stvptr 2",
        "ldint 1", "ldvptr 0", "callvirt Show",
        "ldint 2", "ldvptr 1", "callvirt Show",
        "ldint 3", "ldvptr 2", "callvirt Show",
        "ldint 77", "ldvptr 2", "stpint A.n", "ldvptr 2", "callvirt Only", "callstd probe",
        // a name no class declares: nothing is called, the argument stays
        "ldint 4", "ldvptr 2", "callvirt Missing", "callstd probe",
        // call binds statically, and runs with a null this as well
        "ldint 5", "ldvptr 2", "call A::Show",
        "ldint 6", "ldint 0", "call A::Show",
        "ldvptr 0", "callstd free_object", "ldvptr 1", "callstd free_object", "ldvptr 2", "callstd free_object",
        "ret"};
    run_programs({{"virtual", md, code,
                   "(string) \"A.Show\"; (string) \"B.Show\"; (int) 2; (string) \"B.Show\"; (int) 3; (int) 77; "
                   "(int) 4; (string) \"A.Show\"; (string) \"A.Show\""}});
}

TEST(Exec, VariableArguments) {
    // `params 7` gathers the seven values above "fmt" into one record: 7, 1.5, "s", the long 3,
    // GLOBAL, the false result of comparing 1 with 2, and the method Sum. Sum receives the string
    // and a pointer to that record, and walks it with an index from 0. `ldtype` gives the
    // character code of the type letter, such as 105 for i and 100 for d. The 99 pushed before the
    // call must still be there afterwards. In the second program `stparams 2` applies to the next
    // std call only: that call takes two values and leaves the 7, and the later one sees none.
    run_programs({{"params", {"struct CountRec [none] System", "0 1 i int len 0"},
                   {"method Sum.[a:0][m:0][p:02][r:i][v:spii]",
                    // p1 points at the params record; its first int is the count
                    "ldvptr 1", "ldpint CountRec.len", "callstd probe",
                    "ldvstr 0", "callstd probe",
                    "ldint 0", "stvint 2",
                    "@loop:", "ldvint 2", "ldvptr 1", "ldpint CountRec.len", "blt", "cmp @done",
                    "ldvint 2", "ldtype", "callstd probe",
                    "ldvint 2", "ldparam", "callstd probe",
                    "inc 2", "jmp @loop",
                    "@done:", "ldint 5", "return", "ret",
                    "method Main.[a:0][m:0][p:00][r:v][v:]",
                    "ldint 99",
                    "ldstr \"fmt\"", "ldint 7", "lddbl 1.5", "ldstr \"s\"", "ldlong 3", "ldglb", "ldint 1", "ldint 2",
                    "beq", "ldint 0", "ldmtd Sum",
                    "params 7", "callmtd Sum", "callstd probe", "callstd probe",
                    "ret"},
                  "(int) 7; (string) \"fmt\"; (int) 105; (int) 7; (int) 100; (double) 1.5; (int) 115; "
                  "(string) \"s\"; (int) 108; (long) 3; (int) 112; (pointer) GLOBAL; (int) 98; (bool) false; "
                  "(int) 116; (method) Sum,0; (int) 5; (int) 99"},
                  {"stparams", {},
                   {"method Main.[a:0][m:0][p:00][r:v][v:]",
                    "ldint 7", "ldstr \"a\"", "ldint 2", "stparams 2", "callstd probe_varargs", "callstd probe",
                    "callstd probe_varargs", "ret"},
                   "varargs 2 top (int) 2; (int) 7; varargs 0"}});
}
