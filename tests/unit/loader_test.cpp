// Loading package text into a Runtime: declarations, layout, linking, the
// assembler's operands and every kind of damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "host/runtime.h"
#include "loader/linker.h"
#include "loader/metadata.h"
#include "loader/opcodes.h"
#include "package_text.h"

using namespace qob;
using qob::test::package_text;
using qob::test::with_object;

namespace {

// Gives null for an unknown class as well as for an unknown field, so a test can assert on the
// result and name the missing member instead of crashing here.
MemberDef* field(Runtime& rt, const char* cls, const char* name) {
    ClassDef* c = rt.find_class(cls);
    return c ? own_field(c, name) : nullptr;
}

// The instruction `n` steps after the header of `method`.
Instruction* at(Runtime& rt, const char* method, int n) {
    // With n = 0 this is the header itself. An unknown method, or a count beyond the end of the
    // chain, gives null.
    Instruction* in = rt.find_method_by_name(method);
    for (int i = 0; in && i < n; ++i) in = in->next;
    return in;
}

}  // namespace

// The declarations mix field sizes, inheritance, arrays and an embedded struct, so that each
// padding rule shows up in an address or a size below.
TEST(Layout, FollowsTheAlignmentRules) {
    Runtime rt;
    ASSERT_TRUE(rt.load_text(package_text(with_object({
        "struct A [none] S", "0 1 e BYTE b 0", "0 1 d double d 0",
        "struct B [none] S", "0 1 m short s 0", "0 1 e byte b 0",
        "struct Five [none] S", "0 1 e byte a 0", "0 1 e byte b 0", "0 1 e byte c 0", "0 1 e byte d 0",
        "0 1 e byte e 0",
        "struct FivePlus Five S", "0 1 i int i 0",
        "struct Sixteen [none] S", "0 1 d double x 0", "0 1 d double y 0",
        "struct Arr [none] S", "0 1 c char pad 0", "0 1 e BYTE rgbReserved 32", "0 1 p Sixteen inner new",
        "0 1 c WCHAR name 32",
        "struct Empty FivePlus S",
    }))));
    // In FivePlus the base's five bytes end at 5 and the int moves up to 8. In Arr, pad takes two
    // bytes, so rgbReserved starts at 2 and ends at 34; inner goes to 36, a multiple of 4 although
    // it holds doubles, and its 16 bytes put name at 52.
    struct {
        const char* cls;
        const char* fld;
        int address;
    } fields[] = {{"A", "d", 8},           {"B", "s", 0},         {"B", "b", 2},        {"FivePlus", "i", 8},
                  {"Arr", "rgbReserved", 2}, {"Arr", "inner", 36}, {"Arr", "name", 52}};
    for (auto& f : fields) {
        MemberDef* m = field(rt, f.cls, f.fld);
        ASSERT_NE(m, nullptr) << f.cls << "." << f.fld;
        EXPECT_EQ(m->address, f.address) << f.cls << "." << f.fld;
    }
    // A struct's size is padded at its end too: B uses 3 bytes and becomes 4. Arr ends at 52 + 32
    // * 2 = 116. Empty adds no field and keeps the 12 bytes of its base.
    struct {
        const char* cls;
        int size;
    } sizes[] = {{"A", 16}, {"B", 4}, {"FivePlus", 12}, {"Sixteen", 16}, {"Arr", 116}, {"Empty", 12}, {"object", 4}};
    for (auto& s : sizes) EXPECT_EQ(rt.find_class(s.cls)->size, s.size) << s.cls;
}

TEST(Layout, RefusesObjectsNoAddressCanHold) {
    // Sizes and addresses are computed beyond 32 bits and refused there,
    // instead of wrapping into small or negative ones.
    struct {
        // The first case asks for 555555550 * 4 = 2222222200 bytes, beyond 2147483647, in a single
        // field. In the second, a takes 1200000000 bytes and fits, and b brings the sum to
        // 2400000000, so the report names b. In the third, the base alone takes 268435454 * 8 =
        // 2147483632 bytes and passes; its size counts towards Bigger, whose own field is then
        // refused.
        std::vector<std::string> decl;
        const char* report;
    } cases[] = {
        {{"struct Huge [none] S", "0 1 i int a 555555550"}, "Class too large at field <Huge.a>"},
        {{"struct Huge [none] S", "0 1 i int a 300000000", "0 1 i int b 300000000", "0 1 i int c 300000000"},
         "Class too large at field <Huge.b>"},
        {{"struct Huge [none] S", "0 1 d double a 268435454", "struct Bigger Huge S", "0 1 d double b 1"},
         "Class too large at field <Bigger.b>"},
    };
    for (auto& c : cases) {
        Runtime rt;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(rt.load_text(package_text(with_object(c.decl)))) << c.report;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.report), std::string::npos) << err;
        // A refused class stays in the list after the failed load, so its size must not be left
        // negative.
        for (ClassDef* k : rt.classes) EXPECT_GE(k->size, 0) << k->name;
    }
}

// One package holds types, classes, an enumeration, units and structs; the checks then look each
// of them up by name. PZero comes with a constructor because a class with 0 in that place fails to
// load without one, while PChar, marked 1, needs none.
TEST(Declarations, RecordsAndLookups) {
    Runtime rt;
    ASSERT_TRUE(rt.load_text(package_text(with_object({
        "type i int int System", "type i Integer int System", "type i Integer short System",
        "class PChar object 1 System", "class PZero object 0 System",
        "enum Color i Gfx", "Red 0", "Blue -5",
        "unit System", "unit Late",
        "struct IUnknown [none] Ole32", "0 1 p pointer lpVtbl 0",
        "struct IDispatch IUnknown Ole32", "0 1 i int extra 0",
    }, {"method PZero::PZero.[a:1][m:0][p:00][r:v][v:]", "ret"}))));
    // units numbered in order of first mention; a later unit line keeps the id
    ASSERT_EQ(rt.units.size(), 4u);
    // System is mentioned first and has index 0, Gfx follows through the enum line, and Late gets
    // its number from its own unit line. The "unit System" line adds nothing, which is why there
    // are four units and not five.
    EXPECT_STREQ(rt.units[1]->name, "Gfx");
    EXPECT_STREQ(rt.units[2]->name, "Late");
    TypeDef* t = rt.find_type("Integer");
    EXPECT_EQ(t->base_type, rt.find_type("int"));   // first of two same-named lines
    // A basic type names itself as its base, so code that follows base_type must not expect null
    // at the end.
    EXPECT_EQ(rt.find_type("int")->base_type, rt.find_type("int"));
    EXPECT_TRUE(rt.find_class("PChar")->internal_class);
    EXPECT_FALSE(rt.find_class("PZero")->internal_class);
    EXPECT_EQ(rt.find_class("PChar")->size, 0);   // internal classes are not laid out
    EnumDef* e = rt.find_enum("Color");
    int32_t v = 0;
    // The name is passed as UTF-16 text with a length, and the value comes back through v; the
    // return value only says whether the name was found, which keeps a value such as -5 or 0 apart
    // from a failure.
    EXPECT_TRUE(enum_value(e, u"Blue", 4, v));
    EXPECT_EQ(v, -5);
    EXPECT_FALSE(enum_value(e, u"Clue", 4, v));   // differs only in the first character
    EXPECT_FALSE(enum_value(e, u"", 0, v));
    // The inherited pointer takes the first 4 bytes, so the derived struct's own field starts
    // right behind it.
    EXPECT_EQ(field(rt, "IDispatch", "extra")->address, 4);
    EXPECT_EQ(rt.find_class("IDispatch")->base_class, rt.find_class("IUnknown"));
}

TEST(Declarations, NamesWithEqualHashesStayApart) {
    // "ab" and "b\xE2", "Pa" and "Q\xE1" have equal NameHashes; types and
    // enumerations are looked up by their exact names all the same, also from
    // a later declarations section.
    static_assert(name_hash("ab") == name_hash("b\xE2") && name_hash("Pa") == name_hash("Q\xE1"));
    // Each pair with equal hashes is used for two different things: "ab" and "b\xE2" are types
    // with different letters, "Pa" is an enumeration and "Q\xE1" a struct. A lookup by hash alone
    // would therefore give a wrong kind or a wrong definition below.
    std::vector<std::string> lines = with_object({
        "type i ab int System", "type d b\xE2 double System", "type m ab short System",
        "enum Pa i Gfx", "One 1",
        "struct Q\xE1 [none] Gfx",
        "struct Holder [none] System", "0 1 i ab a 0", "0 1 d b\xE2 b 0", "0 1 i Pa c 0", "0 1 p Q\xE1 d new",
    });
    // These lines add a second declarations section behind everything with_object built, and its
    // fields refer to names declared in the first one.
    for (const char* l : {"[METADATA]", "unit Late", "struct Later [none] Gfx", "0 1 d b\xE2 x 0", "0 1 i Pa y 0",
                          "[/METADATA]"})
        lines.push_back(l);
    Runtime rt;
    ASSERT_TRUE(rt.load_text(package_text(lines)));
    TypeDef* ab = rt.find_type("ab");
    TypeDef* be = rt.find_type("b\xE2");
    ASSERT_TRUE(ab && be);
    EXPECT_NE(ab, be);
    EXPECT_EQ(ab->short_name, 'i');   // the first of two "ab" lines
    EXPECT_EQ(be->short_name, 'd');
    // kind tells what info points to: a TypeDef for member_var, an EnumDef for member_enum and a
    // ClassDef for member_object. The letter in the line does not settle it, since c and y are
    // declared with i and still resolve to the enumeration.
    struct {
        const char* cls;
        const char* fld;
        int kind;
        const void* info;
    } cases[] = {{"Holder", "a", member_var, ab},
                 {"Holder", "b", member_var, be},
                 {"Holder", "c", member_enum, rt.find_enum("Pa")},
                 {"Holder", "d", member_object, rt.find_class("Q\xE1")},
                 {"Later", "x", member_var, be},
                 {"Later", "y", member_enum, rt.find_enum("Pa")}};
    for (auto& c : cases) {
        MemberDef* m = field(rt, c.cls, c.fld);
        ASSERT_NE(m, nullptr) << c.cls << "." << c.fld;
        EXPECT_EQ(m->kind, c.kind) << c.cls << "." << c.fld;
        EXPECT_EQ(m->info, c.info) << c.cls << "." << c.fld;
    }
    EXPECT_NE(rt.find_class("Q\xE1"), nullptr);
    // units keep their numbers across sections
    ASSERT_EQ(rt.units.size(), 3u);
    // Holder is in System and Later in Gfx, the next unit to be mentioned, so their ids differ by
    // one even though the classes come from different sections.
    EXPECT_EQ(rt.find_class("Later")->unit_id, rt.find_class("Holder")->unit_id + 1);
    EXPECT_STREQ(rt.units[2]->name, "Late");
}

TEST(Declarations, DecimalNumbers) {
    // The leading decimal number of a token; beyond 32 bits it holds at
    // 0xFFFFFFFF, and a minus sign negates in 32 bits.
    struct {
        const char* text;
        // 2147483648 fits in 32 unsigned bits and comes out as the most negative int. 4294967296
        // is held at 0xFFFFFFFF, which reads as -1; with a minus sign the held value is negated,
        // giving 1. Leading zeros do not count towards the limit, so fourteen digits can still
        // give 42.
        int value;
    } cases[] = {{"", 0},           {"-", 0},
                 {"7", 7},          {"-5", -5},
                 {"+12", 12},       {"12ab", 12},
                 {"123456789", 123456789},
                 {"2147483648", static_cast<int>(0x80000000u)},
                 {"4294967295", -1}, {"4294967296", -1},
                 {"99999999999999999999", -1},
                 {"-4294967296", 1}, {"00000000000042", 42},
                 {"1234567890", 1234567890}};
    for (auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
    // A null token counts as an empty one and gives 0.
    EXPECT_EQ(parse_decimal(nullptr), 0);
}

// After the load, the names written in property lines and method headers must have been replaced
// by pointers to the fields and methods they stand for.
TEST(Linking, AccessorsConstructorsAndMethods) {
    Runtime rt;
    ASSERT_TRUE(rt.load_text(package_text(with_object(
        {
            "class CClass object 0 Rtti",
            "class Base object 0 App", "0 2 i int FValue 0", "1 1 i int Value FValue SetValue n",
            "class Derived Base 0 App", "1 1 i int Shown FValue GetShown 7",
        },
        {
            "method CClass::CClass.[a:1][m:0][p:00][r:v][v:]", "ret",
            "method Base::Base.[a:1][m:0][p:00][r:v][v:]", "ret",
            "method Base::SetValue.[a:1][m:1][p:01][r:v][v:i]", "ret",
            "method Base::~Base.[a:1][m:0][p:00][r:v][v:]", "ret",
            "method Derived::Derived.[a:1][m:0][p:00][r:v][v:]", "ret",
            "method Derived::GetShown.[a:1][m:2][p:00][r:i][v:]", "ldint 1", "return", "ret",
            "method Nowhere::Lost.[a:1][m:0][p:00][r:v][v:]", "ret",
        }))));
    ClassDef* base = rt.find_class("Base");
    ClassDef* derived = rt.find_class("Derived");
    EXPECT_EQ(base->FClassInfo, rt.find_class("CClass"));
    // Properties are kept apart from fields: Value is entry 0 although FValue is declared before
    // it. Data holds untyped pointers, hence the cast.
    auto* value = static_cast<MemberDef*>(base->properties->Data[0]);
    // The accessor's type must be looked at before ptr is used, as ptr is a MemberDef for
    // prop_field and a method's header instruction for prop_method.
    EXPECT_EQ(value->read->type, prop_field);
    EXPECT_EQ(value->read->ptr, own_field(base, "FValue"));
    EXPECT_EQ(value->write->type, prop_method);
    EXPECT_EQ(value->write->ptr, rt.find_method_by_name("Base::SetValue"));
    auto* shown = static_cast<MemberDef*>(derived->properties->Data[0]);
    EXPECT_EQ(shown->read->ptr, own_field(base, "FValue"));   // a getter naming a base field binds to it
    EXPECT_EQ(*shown->default_value, 7);
    // Constructor and destructor are recognised by the method's short name, the class name itself
    // or the class name after a tilde.
    EXPECT_EQ(base->constructor, rt.find_method_by_name("Base::Base"));
    EXPECT_EQ(base->destructor, rt.find_method_by_name("Base::~Base"));
    // A base's destructor is not copied into the derived class, so this pointer covers the class's
    // own destructor only.
    EXPECT_EQ(derived->destructor, nullptr);
    // short-name lookup walks up the chain; a class part naming no class is
    // still a method under its whole name
    EXPECT_EQ(find_method(derived, name_hash("SetValue")), rt.find_method_by_name("Base::SetValue"));
    EXPECT_EQ(find_method(derived, name_hash("Missing")), nullptr);
    ASSERT_NE(rt.find_method_by_name("Nowhere::Lost"), nullptr);
    // With no class to belong to, the method has 0 as its short-name hash and can only be found by
    // its whole name.
    EXPECT_EQ(method_of(rt.find_method_by_name("Nowhere::Lost"))->name_hash, 0u);
    // The ancestor can be given as a name hash or as a ClassDef. The question runs from derived to
    // base: Derived reaches object by way of Base, but Base does not inherit from Derived.
    EXPECT_TRUE(inherits(derived, name_hash("object")));
    EXPECT_FALSE(inherits(base, derived));
}

TEST(Assembler, MethodLookupKeepsTheFirstOfAHash) {
    // Methods are identified by NameHash alone: of "ab" and "b\xE2" the first
    // one declared answers for both, and so do calls of either. Enough methods
    // to make the table grow several times.
    std::vector<std::string> code = {"method ab.[a:1][m:0][p:00][r:v][v:]", "call b\xE2", "ret",
                                     "method b\xE2.[a:1][m:0][p:00][r:v][v:]", "call ab", "ret"};
    for (int i = 0; i < 3000; ++i) {
        code.push_back("method M" + std::to_string(i) + ".[a:1][m:0][p:00][r:v][v:]");
        // Every call goes to a method declared no later than the caller: M0 calls itself, M1 calls
        // M0 and M2999 calls M1499.
        code.push_back("call M" + std::to_string(i / 2));
        code.push_back("ret");
    }
    Runtime rt;
    ASSERT_TRUE(rt.load_text(package_text(with_object({}, code))));
    Instruction* ab = rt.find_method_by_name("ab");
    ASSERT_NE(ab, nullptr);
    EXPECT_STREQ(method_of(ab)->name, "ab");
    EXPECT_EQ(rt.find_method_by_name("b\xE2"), ab);
    EXPECT_EQ(ab->next->op.target, ab);
    // From ab the chain runs call, ret, the header of the second method, and then its call. The
    // second method's code is still linked in, though a lookup by its name gives the first.
    EXPECT_EQ(ab->next->next->next->next->op.target, ab);
    // Samples from the start, the middle and the end of the table. Both the method and its call
    // target must survive the growth, since a call holds a pointer to the target's header.
    for (int i : {0, 1, 1023, 1024, 2999}) {
        Instruction* m = rt.find_method_by_name(("M" + std::to_string(i)).c_str());
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(method_of(m)->name, "M" + std::to_string(i));
        EXPECT_EQ(m->next->op.target, rt.find_method_by_name(("M" + std::to_string(i / 2)).c_str())) << i;
    }
    // One past the last declared number, so a miss in the grown table has to end with null.
    EXPECT_EQ(rt.find_method_by_name("M3000"), nullptr);
}

// The numbers beside the operand lines are the steps to pass to at(), with the header as step 0.
// Inserting a line shifts all the steps after it and the target of the jmp.
TEST(Assembler, OperandForms) {
    Runtime rt;
    ASSERT_TRUE(rt.load_text(package_text(with_object(
        {"struct tagPOINT [none] W", "0 1 i int x 0", "0 1 i int y 0", "struct Global [none] System",
         "0 1 p pointer System 0", "0 1 i int count 0"},
        {
            "method M.[a:0][m:0][p:00][r:v][v:iiiiiiiiiiiiii]",
            "inc 3",                      // 1
            "inc 12",                     // 2
            "ldint 0xCC0020",             // 3
            "ldint -1",                   // 4
            "ldint 4294967295",           // 5
            "lddbl 0.5",                  // 6
            "callcvirt 3.2.i.innp",       // 7
            "callcvirt 2.0.i.n",          // 8
            "sizeof int",                 // 9
            "sizeof tagPOINT",            // 10
            "sizeof Unknown",             // 11
            "ldpint Global.count",        // 12
            "ldstr \"\"",                 // 13
            "ldstr \"h\xC3\xA9 \\ x\"",   // 14
            "jmp 16",                     // 15
            "ret",                        // 16
        }))));
    // A small operand selects an opcode of its own, yet the operand is stored as well; 12 keeps
    // the general op_inc.
    EXPECT_EQ(at(rt, "M", 1)->opcode, op_inc_3);
    EXPECT_EQ(at(rt, "M", 1)->op.i, 3);
    EXPECT_EQ(at(rt, "M", 2)->opcode, op_inc);
    // Hexadecimal is accepted too: 0xCC0020 is 204 * 65536 + 32 = 13369376.
    EXPECT_EQ(at(rt, "M", 3)->op.i, 13369376);
    EXPECT_EQ(at(rt, "M", 4)->op.i, -1);
    // 4294967295 has the same 32 bits as -1, so both spellings load the same operand.
    EXPECT_EQ(at(rt, "M", 5)->op.i, -1);
    // The dot belongs to the number here, whereas in Global.count it separates class and field.
    EXPECT_EQ(at(rt, "M", 6)->op.d, 0.5);
    // The operand's four parts are slot, convention, return letter and argument letters, so
    // 3.2.i.innp is slot 3, convention 2, an i result and four arguments. The letters themselves
    // are kept in name2.
    auto* c1 = at(rt, "M", 7);
    EXPECT_EQ(c1->op.com.slot, 3);
    EXPECT_EQ(c1->op.com.convention, 2);
    EXPECT_EQ(c1->op.com.ret, 'i');
    EXPECT_EQ(c1->op.com.argc, 4);
    EXPECT_STREQ(c1->name2, "innp");
    // A lone n stands for an empty argument list, although n counts as an argument among other
    // letters, as in innp above.
    EXPECT_EQ(at(rt, "M", 8)->op.com.argc, 0);
    EXPECT_EQ(at(rt, "M", 9)->op.i, 4);
    EXPECT_EQ(at(rt, "M", 10)->op.i, 8);
    // An unknown name gives size 0 and does not fail the load, so a misspelt type goes unreported
    // here.
    EXPECT_EQ(at(rt, "M", 11)->op.i, 0);
    // The operand becomes the field's address within its class: System fills the first 4 bytes and
    // count follows.
    EXPECT_EQ(at(rt, "M", 12)->op.i, 4);
    // An empty literal still gets a string object of length 0, not a null pointer.
    auto* empty = static_cast<RtString*>(at(rt, "M", 13)->ptr);
    EXPECT_EQ(empty->len, 0);
    auto* lit = static_cast<RtString*>(at(rt, "M", 14)->ptr);
    // Literal text is read as UTF-8 and stored as UTF-16: the two bytes C3 A9 become one
    // character. The backslash is an ordinary character and escapes nothing.
    EXPECT_EQ(std::u16string(lit->chars(), lit->len), u"h\u00e9 \\ x");
    EXPECT_EQ(at(rt, "M", 15)->op.target, at(rt, "M", 16));   // a target equal to the line count lands on the last line
    // line numbers: the header's line index; a bare mnemonic counts its own line end
    Instruction* header = rt.find_method_by_name("M");
    EXPECT_EQ(at(rt, "M", 3)->line - header->line, 3);
    EXPECT_EQ(at(rt, "M", 16)->line - header->line, 17);
    // Global.System holds the CSystem block
    ASSERT_NE(rt.global, nullptr);
    // System is the first field of Global, at address 0, so the start of the block can be read
    // directly as a pointer to CSystem.
    EXPECT_EQ(*static_cast<CSystem**>(rt.global), &rt.system);
}

TEST(Loading, ManifestAndResources) {
    Runtime rt;
    // The key project:other is not known to the loader and must be skipped without failing the
    // load. The two resources share a name on purpose, and that name contains a space, so it has
    // to be read as a whole line.
    std::vector<std::string> l = {"[MANIFEST]", "project:name \"demo\"", "project:other \"ignored value\"",
                                  "project:version \"6.5.0.0\"", "project:date \"2024-07-07T19:04:44.940\"",
                                  "[/MANIFEST]",
                                  "[RESOURCE]", "my notes.txt", "41424a", "[/RESOURCE]",
                                  "[RESOURCE]", "my notes.txt", "FF", "[/RESOURCE]"};
    auto body = with_object({});
    l.insert(l.end(), body.begin(), body.end());
    ASSERT_TRUE(rt.load_text(package_text(l)));
    EXPECT_EQ(std::u16string(rt.system.ProjectName->chars()), u"demo");
    EXPECT_EQ(std::u16string(rt.system.ProjectVersion->chars()), u"6.5.0.0");
    // Dates are days since 30 December 1899 with the time as a fraction: 7 July 2024 is day 45480,
    // and 19:04:44.940 is 68684940 of the day's 86400000 milliseconds. The tolerance of 1e-9 days
    // is about a tenth of a millisecond.
    EXPECT_NEAR(rt.system.ProjectDate, 45480 + 68684940.0 / 86400000, 1e-9);
    ResourceDef* r = rt.assembly.find_resource("my notes.txt");
    ASSERT_NE(r, nullptr);
    // Three bytes show that the lookup gives the first of the two resources, as the second holds
    // only the single byte FF.
    ASSERT_EQ(r->size, 3);
    EXPECT_EQ(std::memcmp(r->source, "ABJ", 3), 0);
    const uint8_t two[] = {1, 2};
    EXPECT_EQ(rt.assembly.create_resource("my notes.txt", two, 2), r);   // replaces the first
    EXPECT_EQ(r->size, 2);
    // The two loaded resources are both kept, and replacing the contents of one did not add a
    // third.
    EXPECT_EQ(rt.assembly.resources().size(), 2u);
}

// Damaged input: each case must fail the load cleanly (no crash, no hang, no
// sanitizer report) and never swallow the line after a short one.
TEST(Loading, ResourceHexDigits) {
    // Lines of every length around the 16-digit steps the decoder takes, in
    // both cases, with a bad character in the first step, a later one and the
    // tail: a bad pair becomes 0 and is reported, the rest decode as usual.
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const std::string digits = "0123456789abcdefABCDEF9a8B7c6D5e4F3021fedcba";
    std::vector<std::string> lines;
    // Lengths 16 and 32 end exactly on a step, the others leave a tail or have no full step at
    // all. 1, 15 and 17 also leave one digit without a partner, and 0 must still create a
    // resource, with size 0.
    for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 18u, 32u, 34u, 44u}) lines.push_back(digits.substr(0, n));
    // The first six are the direct neighbours of the ranges 0-9, A-F and a-f, where a comparison
    // that is off by one would show. \xC6 and \xE6 are F and f with the top bit set, which a
    // decoder that masks or sign-extends bytes could take for digits.
    for (char bad : {'/', ':', '@', 'G', '`', 'g', ' ', '\x80', '\xC6', '\xE6'})
        for (size_t at : {3u, 20u, 37u}) {
            // 42 characters are two full steps and a tail of ten, so positions 3, 20 and 37 fall
            // into the first step, the second and the tail. The length is even, which keeps the
            // odd-length report out of these cases.
            std::string l = digits.substr(0, 42);
            l[at] = bad;
            lines.push_back(l);
        }
    for (const std::string& hex : lines) {
        Runtime rt;
        std::vector<std::string> l = {"[RESOURCE]", "r", hex, "[/RESOURCE]"};
        auto body = with_object({});
        l.insert(l.end(), body.begin(), body.end());
        ::testing::internal::CaptureStderr();
        bool loaded = rt.load_text(package_text(l));
        std::string err = ::testing::internal::GetCapturedStderr();
        std::vector<uint8_t> want;
        int bad_pairs = 0;
        // An unpaired last digit yields no byte: 17 digits give 8 bytes.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            int hi = value(hex[i]), lo = value(hex[i + 1]);
            // One bad character spoils its whole pair: with position 3 bad, the good digit at
            // position 2 is dropped as well and byte 1 becomes 0.
            if (hi < 0 || lo < 0) ++bad_pairs, hi = lo = 0;
            want.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        ResourceDef* r = rt.assembly.find_resource("r");
        ASSERT_NE(r, nullptr) << hex;
        ASSERT_EQ(r->size, static_cast<int32_t>(want.size())) << hex;
        EXPECT_EQ(std::vector<uint8_t>(r->source, r->source + r->size), want) << hex;
        // Only bad digits fail the load. An odd number of digits is reported, as checked below,
        // but the load still succeeds.
        EXPECT_EQ(loaded, bad_pairs == 0) << hex;
        size_t reports = 0;
        // Counts the reports by searching on from just behind each hit, as there must be one for
        // every bad pair and not just one for the line.
        for (size_t at = err.find("Bad hex digit"); at != std::string::npos; at = err.find("Bad hex digit", at + 1))
            ++reports;
        EXPECT_EQ(reports, static_cast<size_t>(bad_pairs)) << hex;
        EXPECT_EQ(err.find("Odd number") != std::string::npos, hex.size() % 2 == 1) << hex;
    }
}

TEST(Loading, RejectsDamagedText) {
    // lines is a whole package, and what names the damage in the failure message.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
    };
    auto ok = with_object({});
    // Most cases take the valid package and damage one thing. The header 33 slots long has one
    // letter too many, p:03 asks for three parameters with two slots declared, and jmp 5 leaves a
    // method of two instructions. Outer embeds Later before Later has been declared, so its size
    // is not known yet.
    std::vector<Case> cases = {
        {"ends inside a section", {"[METADATA]", "unit System"}},
        {"stray top-level line", [&] { auto v = ok; v.insert(v.begin(), "hello"); return v; }()},
        {"unknown mnemonic", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:]", "frobnicate 3", "ret"})},
        {"malformed header", with_object({}, {"method M.[a:0][m:0][p:0][r:v][v:]", "ret"})},
        {"header letters", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:i1]", "ret"})},
        {"33 slots", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:" + std::string(33, 'i') + "]", "ret"})},
        {"params beyond slots", with_object({}, {"method M.[a:0][m:0][p:03][r:v][v:ii]", "ret"})},
        {"field of a missing class", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:]", "ldpint Nope.x", "ret"})},
        {"missing field", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:]", "ldpint object.x", "ret"})},
        {"new field not laid out", with_object({"struct Outer [none] S", "0 1 p Later inner new", "struct Later [none] S",
                                                "0 1 i int x 0"})},
        {"too few tokens", with_object({"class Short object", "0 1 i int x 0"})},
        {"short member line", with_object({"struct S [none] S", "0 1 i int", "0 1 i int y 0"})},
        {"missing operand", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:i]", "ldvint", "ret"})},
        {"slot out of range", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:i]", "stvint 1", "ret"})},
        {"string store into an int slot", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:i]", "stvstr 0", "ret"})},
        {"jump outside the method", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:]", "jmp 5", "ret"})},
        {"code before declarations", {"[SOURCE]", "method M.[a:0][m:0][p:00][r:v][v:]", "ret", "[/SOURCE]"}},
        {"unterminated literal", with_object({}, {"method M.[a:0][m:0][p:00][r:v][v:]", "ldstr \"abc", "ret"})},
        {"instruction before a header", {"[METADATA]", "[/METADATA]", "[SOURCE]", "ldint 1", "ret", "[/SOURCE]"}},
        {"missing constructor", with_object({"class Orphan object 0 App"})},
    };
    for (const Case& c : cases) {
        // A new Runtime for each case, so that nothing recorded by one failed load can influence
        // the next.
        Runtime rt;
        EXPECT_FALSE(rt.load_text(package_text(c.lines))) << c.what;
    }
    // The text must end with CR LF NUL.
    Runtime rt;
    // package_text ends its result with the NUL; removing it leaves otherwise valid text that must
    // be refused for its ending alone.
    std::vector<char> no_nul = package_text(ok);
    no_nul.pop_back();
    EXPECT_FALSE(rt.load_text(std::move(no_nul)));
}

TEST(Loading, ShortLinesDoNotSwallowTheNextLine) {
    Runtime rt;
    // "type i" lacks three tokens; the class line after it must still be read.
    auto lines = with_object({"type i", "class Next object 0 App"}, {"method Next::Next.[a:0][m:0][p:00][r:v][v:]", "ret"});
    // The load fails because of the short line, but reading goes on behind it, so Next is recorded
    // all the same. A failed load therefore does not mean an empty Runtime.
    EXPECT_FALSE(rt.load_text(package_text(lines)));
    EXPECT_NE(rt.find_class("Next"), nullptr);
}

// Works on the binding table directly, without a package. The order of calls matters: the
// procedure is bound first and must be gone once its library is unloaded.
TEST(NativeBinding, LibrariesAndProcedures) {
    Runtime rt;
    NativeTable& n = rt.natives;
    // The argument letters add up to stack bytes: p and i take 4 each and d takes 8, which makes
    // 16.
    EXPECT_EQ(NativeTable::cdecl_bytes("pid"), 16);
    EXPECT_EQ(NativeTable::cdecl_bytes("glq"), 8);
    LibDef* a = n.find_library("missing.dll", true);
    LibDef* b = n.find_library("Missing.dll", true);
    EXPECT_NE(a, b);                              // the hash is case-sensitive
    EXPECT_EQ(n.find_library("missing.dll", true), a);
    // A library that cannot be loaded still has an entry, with a null handle, and asking again
    // returns the same entry.
    EXPECT_EQ(a->hInst, nullptr);
    // The last argument decides what happens when no entry point is found: true keeps the
    // procedure with a null proc, which a caller has to check, and false makes bind return null,
    // as for Gone below.
    ProcDef* late = n.bind("missing.dll", "Touch", 'i', "n", 0, true);
    ASSERT_NE(late, nullptr);                     // kept without an entry point
    EXPECT_EQ(late->proc, nullptr);
    EXPECT_EQ(n.bind("missing.dll", "Gone", 'i', "", 0, false), nullptr);
    // The library name asm is special: the procedure belongs to no library, so library stays null,
    // and bind succeeds even with false as the last argument. Its two i arguments make esp_size 8.
    ProcDef* code = n.bind("asm", "Blob", 'i', "ii", 1, false);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->library, nullptr);
    EXPECT_EQ(code->esp_size, 8);
    EXPECT_EQ(n.find_proc(name_hash("Touch")), late);
    // The result tells whether an entry was unloaded, so a name that was never used gives 0 and is
    // not an error.
    EXPECT_EQ(n.unload_library("never.dll"), 0);
    EXPECT_EQ(n.unload_library("missing.dll"), 1);
    // Unloading also takes the library's procedures out of the lookup by name hash.
    EXPECT_EQ(n.find_proc(name_hash("Touch")), nullptr);
}

#ifdef QOB_BIG_PACKAGE
// What genpkg writes for the load benchmark is a package the loader loads
// whole, with the shape the generator promises.
TEST(Loading, TheGeneratedPackageLoads) {
    Runtime rt;
    // Both switches have to be set before load(), the call whose work they control.
    rt.load_natives = false;
    rt.run_initializers = false;
    // The path is widened byte by byte, which is right only for ASCII characters.
    std::string path = QOB_BIG_PACKAGE;
    ASSERT_TRUE(rt.load(std::u16string(path.begin(), path.end())));
    EXPECT_FALSE(rt.load_failed);
    EXPECT_EQ(rt.units.size(), 80u);
    EXPECT_EQ(rt.classes.size(), 281u + 370u);
    EXPECT_EQ(rt.assembly.methods().size(), 3038u);
    // A method's header is an instruction too, so the 3038 headers are counted on top of the
    // 113500 others. These totals have to change together with the generator.
    EXPECT_EQ(rt.assembly.instruction_count, 3038u + 113500u);
    EXPECT_EQ(rt.assembly.resources().size(), 34u);
    EXPECT_NE(rt.find_method_by_name("WinMain"), nullptr);
}
#endif
