// The objects group where the heap's own checks matter most, under the
// sanitizers on the host: a class built at run time laid out, used and
// finalized without a leak, and every release of something that is no live
// object refused before it could corrupt a heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "interp_support.h"

using namespace qob;
using qob::test::concat;
using qob::test::guarded;
using qob::test::Script;

namespace {

// Builds a field record the way native code would: the record from calloc and the name from
// strdup, so that class_finalize can release both. Whatever is not set here stays zero.
MemberDef* native_field(char type, const char* name) {
    auto* m = static_cast<MemberDef*>(std::calloc(1, sizeof(MemberDef)));
    m->type = static_cast<uint8_t>(type);
    m->name = strdup(name);
    // The field has no place in the object yet. The script therefore calls class_calc_size before
    // New and before it touches a field by name.
    m->address = -1;
    return m;
}

}  // namespace

// The records of a run-time class are native memory, as a script makes
// them; class_finalize gives all of them back (the leak check sees the rest).
TEST(ObjectsGroup, RunTimeClassIsLaidOutUsedAndFinalized) {
    Script s;
    // The order of the steps matters: class_calc_size comes before New, and Free before
    // class_finalize, because Free still needs the class record to release the object. SetObjField
    // takes the value first, then the object, then the name. Three probes report the int, the
    // string and the class name.
    ASSERT_TRUE(s.load({}, {"method Main.[a:0][m:0][p:00][r:v][v:p]",
                            "ldglb", "ldpint Global.g1", "callstd class_calc_size",
                            "ldglb", "ldpint Global.g1", "callstd New", "stvptr 0",
                            "ldint 5", "ldvptr 0", "ldstr \"count\"", "callstd SetObjField",
                            "ldstr \"abc\"", "ldvptr 0", "ldstr \"name\"", "callstd SetObjField",
                            "ldvptr 0", "ldstr \"count\"", "callstd GetObjField", "callstd probe",
                            "ldvptr 0", "ldstr \"name\"", "callstd GetObjField", "callstd probe",
                            "ldvptr 0", "callstd object_class_name", "callstd probe",
                            "ldvptr 0", "ldglb", "ldpint Global.g1", "callstd Free",
                            "ldglb", "ldpint Global.g1", "callstd class_finalize",
                            "ret"}));
    // calloc leaves size at zero, so the 12 checked after the run can only come from the script's
    // own layout step.
    auto* rc = static_cast<ClassDef*>(std::calloc(1, sizeof(ClassDef)));
    rc->name = strdup("Record");
    rc->base_class = s.rt.find_class("object");
    rc->fields = CPointerList::create();
    rc->fields->add(native_field('i', "count"));
    // The string field is kept in a variable because the same record goes into two lists, fields
    // and ofields, while count goes into fields alone. Finalizing must release this shared record
    // once, not once for each list.
    MemberDef* name = native_field('s', "name");
    rc->fields->add(name);
    rc->ofields = CPointerList::create();
    rc->ofields->add(name);
    // Global.g1 lies 4 bytes into the global block. The cell is filled between load and run,
    // because the script reads it in its first steps.
    auto* g1 = reinterpret_cast<ClassDef**>(static_cast<char*>(s.rt.global) + 4);
    *g1 = rc;
    EXPECT_EQ(s.run("Main"), "");
    EXPECT_EQ(s.joined(), "(int) 5; (string) \"abc\"; (string) \"Record\"");
    EXPECT_EQ(rc->size, 12);
    // The lists and the name have to be null after the release, so that the record holds no stale
    // pointers.
    EXPECT_EQ(rc->fields, nullptr);
    EXPECT_EQ(rc->ofields, nullptr);
    EXPECT_EQ(rc->name, nullptr);
    // class_finalize gives back what hangs from the record but not the record itself, which is why
    // the fields above can still be read and the test frees it here.
    std::free(rc);
}

// One script runs ten refused calls in a row. Each is wrapped by guarded, which turns the
// exception into a reported line and lets the script go on, so a refusal that damaged the heap or
// the object would also upset the steps after it.
TEST(ObjectsGroup, ReleasesOfWhatIsNoLiveObjectAreRefused) {
    Script s;
    // Slot 1 holds the value under test and keeps the old address after the first object_free,
    // which makes the "twice" case. Rec is a struct, so object_free and Free refuse it, and plain
    // free takes it once freestr has released its string. K goes the other way: free, realloc and
    // Free with the larger class Big are refused, and Free with its own class then succeeds. Odd
    // has a void field and a property whose accessor GetP is no method of the class.
    ASSERT_TRUE(s.load({"class K object 0 System", "0 1 s string t 0", "class Big object 0 System",
                        "0 1 i int a 0", "0 1 i int b 0", "0 1 i int c 0", "struct Rec [none] System",
                        "0 1 s string s 0", "class Odd object 0 System", "0 1 v void fv 0",
                        "1 1 i int P GetP 0 n"},
                       concat({{"method K::K.[a:1][m:0][p:00][r:v][v:]", "ret",
                                "method Big::Big.[a:1][m:0][p:00][r:v][v:]", "ret",
                                "method Odd::Odd.[a:1][m:0][p:00][r:v][v:]", "ret",
                                "method Main.[a:0][m:0][p:00][r:v][v:ppp]",
                                "newobj K", "stvptr 1", "ldvptr 1", "callstd object_free"},
                               guarded({"ldvptr 1", "callstd object_free"}, 0, "twice"),
                               {"newobj Rec", "stvptr 1"},
                               guarded({"ldvptr 1", "callstd object_free"}, 0, "struct"),
                               guarded({"ldvptr 1", "ldstr \"Rec\"", "callstd ClassInfo", "callstd Free"}, 0, "rec"),
                               guarded({"ldvptr 1", "ldpptr Rec.s", "callstd free"}, 0, "record"),
                               {"ldvptr 1", "freestr Rec.s", "ldvptr 1", "callstd free"},
                               guarded({"ldglb", "callstd object_free"}, 0, "global"),
                               {"newobj K", "stvptr 1"},
                               guarded({"ldvptr 1", "callstd free"}, 0, "free"),
                               guarded({"ldvptr 1", "ldint 100", "callstd realloc"}, 0, "realloc"),
                               guarded({"ldvptr 1", "ldstr \"Big\"", "callstd ClassInfo", "callstd Free"}, 0, "big"),
                               {"ldvptr 1", "ldstr \"K\"", "callstd ClassInfo", "callstd Free"},
                               {"newobj Odd", "stvptr 1"},
                               guarded({"ldvptr 1", "ldstr \"fv\"", "callstd GetObjField"}, 0, "void"),
                               guarded({"ldvptr 1", "ldstr \"P\"", "callstd GetObjProp"}, 0, "accessor"),
                               {"ldvptr 1", "callstd object_free", "ret"}})));
    // An empty result means that no exception escaped Main, so the successful releases between the
    // guarded calls went through as well.
    EXPECT_EQ(s.run("Main"), "");
    // This text includes the call's name, since it is used for object_free only. The next one
    // leaves the name out because free and realloc share it.
    const std::string not_live = "exc object_free: the address is not a live object.|";
    const std::string not_native = "the address is an object or string of the runtime, not native memory.|";
    // The messages stand in the order of the guarded calls: twice, struct, rec, record, global,
    // free, realloc, big, void, accessor.
    EXPECT_EQ(s.joined(), not_live + "; " + not_live + "; exc Free: the address is not a live object.|; exc free: " +
                              not_native + "; " + not_live + "; exc free: " + not_native + "; exc realloc: " +
                              not_native + "; exc Free: the class Big does not fit the object.|" +
                              "; exc Unsupported type 'v' of member fv.|" +
                              "; exc Property accessor GetP not found in class Odd.|");
}

// Members by name with the name where it stands in the code: the same
// results with and without the combined "ldstr; callstd" (run_programs runs
// both), a site that meets two classes whose members lie at different
// offsets, one that meets a class built at run time (never remembered), and
// the refusals, which take their arguments as the plain call does.
TEST(ObjectsGroup, NamesFromTheCodeGiveWhatThePlainCallsGive) {
    using qob::test::run_programs;
    // The double in front of n in class B moves n and t 8 bytes further than in A, so an offset
    // remembered for one class would hit the wrong bytes in the other. Property N reads and writes
    // field n directly in both.
    const std::vector<std::string> classes = {
        "class A object 0 System", "0 1 i int n 0", "0 1 s string t 0", "1 1 i int N n n n",
        "class B object 0 System", "0 1 d double pad 0", "0 1 i int n 0", "0 1 s string t 0", "1 1 i int N n n n",
    };
    // Both constructors store their argument in n. Bump reads N, adds 10, writes the sum to n and
    // probes it, so a wrong offset in either the read or the write shows in the output.
    const std::vector<std::string> ctors = {"method A::A.[a:1][m:0][p:01][r:v][v:i]", "ldvint 0", "ldthis", "stpint A.n", "ret",
                                            "method B::B.[a:1][m:0][p:01][r:v][v:i]", "ldvint 0", "ldthis", "stpint B.n", "ret",
                                            // One site for every object: GetObjProp and SetObjField by literal names.
                                            "method Bump.[a:0][m:0][p:01][r:v][v:p]",
                                            "ldvptr 0", "ldstr \"N\"", "callstd GetObjProp", "ldint 10", "add",
                                            "ldvptr 0", "ldstr \"n\"", "callstd SetObjField",
                                            "ldvptr 0", "ldstr \"n\"", "callstd GetObjField", "callstd probe", "ret"};
    // The loop calls Bump with A and then B, three times over, so the class at the site changes
    // with every call. A starts at 1 and B at 2, which gives 11, 12, 21, 22, 31, 32. In the second
    // program n still reads 1 after the three refusals, so none of them wrote to the object or
    // left the stack uneven.
    run_programs({
        {"two classes at one site", classes,
         concat({ctors, {"method Main.[a:0][m:0][p:00][r:v][v:ppi]", "ldint 1", "newobj A", "stvptr 0",
                         "ldint 2", "newobj B", "stvptr 1", "ldint 0", "stvint 2",
                         "@loop:", "ldvint 2", "ldint 3", "blt", "cmp @done",
                         "ldvptr 0", "callmtd Bump", "ldvptr 1", "callmtd Bump", "inc 2", "jmp @loop",
                         "@done:",
                         "ldstr \"s\"", "ldvptr 1", "ldstr \"B\"", "callstd ClassInfo", "ldstr \"t\"",
                         "callstd SetFieldValue",
                         "ldvptr 1", "ldstr \"t\"", "callstd GetObjField", "callstd probe",
                         "ldvptr 1", "ldstr \"B\"", "callstd ClassInfo", "ldstr \"N\"", "callstd GetPropValue",
                         "callstd probe",
                         "ldvptr 0", "callstd object_free", "ldvptr 1", "callstd object_free", "ret"}}),
         "(int) 11; (int) 12; (int) 21; (int) 22; (int) 31; (int) 32; (string) \"s\"; (int) 32"},
        {"refusals", classes,
         concat({ctors, {"method Main.[a:0][m:0][p:00][r:v][v:pp]", "ldint 1", "newobj A", "stvptr 1"},
                 guarded({"ldint 5", "ldvptr 1", "ldstr \"Nope\"", "callstd SetObjProp"}, 0, "a"),
                 guarded({"ldint 5", "ldint 0", "ldstr \"N\"", "callstd SetObjProp"}, 0, "b"),
                 guarded({"ldvptr 1", "ldstr \"Nope\"", "callstd GetObjField"}, 0, "c"),
                 {"ldvptr 1", "ldstr \"n\"", "callstd GetObjField", "callstd probe",
                  "ldvptr 1", "callstd object_free", "ret"}}),
         "exc No writable property Nope in class A.|; exc Null pointer access.|; exc No field Nope in class A.|; (int) 1"},
    });
}
