// The System prelude: it assembles without a finding, and the records that
// the runtime shares with scripts have exactly the runtime's layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_check.h"
#include "tool_runner.h"

namespace qob::tools::test {
namespace {

// Assembles the default package anew for each test and compares the parsed result with tables
// written out here. The fixture runs qobasm on main.qas, reads back the text it wrote and gives
// that to check_package_text; the tests then look only at the parsed package, not at main.qob. The
// tables are a second copy of the layouts, so a change to a shared record has to be made here too.
const std::string kPackage = QOB_PACKAGE_SOURCES;

class Prelude : public ToolTest {
protected:
    // The base SetUp must come first: it empties the test's folder and sets dir_, which qobasm and
    // read depend on. A failed ASSERT here makes googletest skip the test body, so the bodies can
    // use pkg() unchecked.
    void SetUp() override {
        ToolTest::SetUp();
        RunResult r = qobasm("-I " + kPackage + " -o main.qob --text main.txt " + kPackage + "/main.qas");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "") << "the default package assembles without warnings";
        checked_ = check_package_text(read("main.txt"));
        ASSERT_TRUE(checked_.parsed);
    }

    const Package& pkg() const { return *checked_.package; }
    const ClassDef* find(const char* name) const { return pkg().find_class(name); }
    // The index is not checked, so compare fields->Count first. Index 0 is the first own field;
    // inherited fields are not in the list.
    static const MemberDef* field(const ClassDef* c, int i) { return static_cast<const MemberDef*>(c->fields->Data[i]); }

    CheckedPackage checked_;
};

TEST_F(Prelude, DefaultPackageIsCleanAndStartsWithTheCoreUnits) {
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(checked_.diag.items.empty()) << checked_.diag.items.front().message;
    ASSERT_GE(pkg().units.size(), 3u);
    EXPECT_STREQ(pkg().units[0]->name, "System");
    EXPECT_STREQ(pkg().units[1]->name, "Rtti");
}

TEST_F(Prelude, BaseTypesAreTheirOwnBase) {
    const char* names[] = {"void", "byte", "char",    "short", "int",    "long",  "double",
                           "string", "pointer", "bool", "float", "native", "method"};
    // Runs parallel to names: codes[3], 'm', belongs to short and codes[12], 't', to method. A new
    // type needs the same position in both and a higher loop limit.
    const char codes[] = "vecmildspbfnt";
    for (int i = 0; i < 13; ++i) {
        const TypeDef* t = pkg().find_type(names[i]);
        ASSERT_NE(t, nullptr) << names[i];
        EXPECT_EQ(t->short_name, codes[i]) << names[i];
        // Compares addresses: a base type points to itself, so a walk along base_type ends here.
        EXPECT_EQ(t->base_type, t);
        EXPECT_EQ(t->unit_id, 0);
    }
    EXPECT_STREQ(pkg().types[0]->name, "void");
    // Named types carry the letter of a base type: WPARAM that of native, CDateTime that of
    // double, Event that of method.
    EXPECT_EQ(pkg().find_type("WPARAM")->short_name, 'n');
    EXPECT_EQ(pkg().find_type("CDateTime")->short_name, 'd');
    EXPECT_EQ(pkg().find_type("Event")->short_name, 't');
}

// Field order, offsets and sizes of the records the runtime reads or writes.
TEST_F(Prelude, SharedRecordsHaveTheRuntimesLayouts) {
    struct Record {
        const char* name;
        // Whole size in bytes, inherited part included: Exception has object's four bytes and
        // three own fields of four, which makes 16.
        int size;
        std::vector<std::pair<const char*, int>> fields;  // own fields, in order
    } records[] = {
        {"object", 4, {{"FClassInfo", 0}}},
        {"Exception", 16, {{"FMessage", 4}, {"FStackTrace", 8}, {"FExceptionClass", 12}}},
        {"CString", 12, {{"data", 0}, {"len", 4}, {"mlen", 8}}},
        {"CPointerList", 12, {{"Data", 0}, {"Count", 4}, {"Capacity", 8}}},
        {"CSystem", 80, {{"ErrorReporting", 0}, {"ExeMode", 1}, {"DebugMode", 2}, {"IsLibrary", 3},
                         {"ProjectName", 4}, {"ProjectTitle", 8}, {"ProjectCompany", 12}, {"ProjectVersion", 16},
                         {"ProjectDate", 24}, {"ExeName", 32}, {"FileName", 36}, {"CmdLine", 40},
                         {"CmdShow", 44}, {"LoadingTime", 48}, {"Date", 56}, {"Version", 64},
                         {"Formats", 68}, {"Environment", 72}}},
        {"CSystemFormats", 44, {{"CurrencyFormat", 0}, {"NegCurrencyFormat", 1}, {"CurrencyDecimals", 2},
                                {"ThousandSeparator", 4}, {"DecimalSeparator", 6}, {"TimeSeparator", 8},
                                {"DateSeparator", 10}, {"CurrencyString", 12}, {"ShortDateFormat", 16},
                                {"LongDateFormat", 20}, {"TimeAmString", 24}, {"TimePmString", 28},
                                {"ShortTimeFormat", 32}, {"LongTimeFormat", 36}, {"ShortDateTimeFormat", 40}}},
        {"CSystemEnvironment", 24, {{"Is64Bit", 0}, {"MajorVersion", 4}, {"MinorVersion", 8}, {"BuildNumber", 12},
                                    {"ServicePackMajor", 16}, {"ServicePackMinor", 20}}},
        {"CClass", 56, {{"is_struct", 4}, {"internal_class", 5}, {"unit_id", 6}, {"hash", 8}, {"size", 12},
                        {"name", 16}, {"class_type", 20}, {"base_class", 24}, {"fields", 28}, {"properties", 32},
                        {"methods", 36}, {"ofields", 40}, {"constructor", 44}, {"destructor", 48},
                        {"reserved", 52}}},
        {"CType", 12, {{"short_name", 0}, {"size", 1}, {"unit_id", 2}, {"name", 4}, {"base_type", 8}}},
        {"CMember", 32, {{"access", 0}, {"kind", 1}, {"type", 2}, {"info", 4}, {"name", 8}, {"read", 12},
                         {"write", 16}, {"default_value", 20}, {"array_length", 24}, {"address", 28}}},
        {"CPropAttrib", 12, {{"name", 0}, {"type", 4}, {"ptr", 8}}},
        {"CEnum", 12, {{"unit_id", 0}, {"type", 2}, {"name", 4}, {"members", 8}}},
        {"CEnumMember", 8, {{"name", 0}, {"value", 4}}},
        {"CMethod", 8, {{"type", 0}, {"access", 1}, {"modifier", 2}, {"var_counts", 3}, {"var_types", 4}}},
        {"CMethodInfo", 16, {{"name", 0}, {"hash", 4}, {"name_hash", 8}, {"line", 12}}},
        {"CMethodLine", 8, {{"lineno", 0}, {"ptr", 4}}},
        {"CLib", 12, {{"hash", 0}, {"name", 4}, {"hInst", 8}}},
        {"CLibProc", 32, {{"proc", 0}, {"return_type", 4}, {"type", 5}, {"unicode", 6}, {"late", 7},
                          {"esp_size", 8}, {"hash", 12}, {"name", 16}, {"param_count", 20},
                          {"param_labels", 24}, {"library", 28}}},
        {"resource", 12, {{"name", 0}, {"source", 4}, {"size", 8}}},
        {"PMethod", 8, {{"Method", 0}, {"Target", 4}}},
        // The default package declares its own Global; the runtime reads its
        // first field, System.
        {"Global", 12, {{"System", 0}, {"Application", 4}, {"HInstance", 8}}},
    };
    for (const auto& rec : records) {
        const ClassDef* c = find(rec.name);
        // ASSERT leaves the whole test at the first missing class, so past the loop every name in
        // the table is known to exist.
        ASSERT_NE(c, nullptr) << rec.name;
        EXPECT_EQ(c->size, rec.size) << rec.name;
        // An equal count catches an added field and keeps field() in range below.
        ASSERT_EQ(static_cast<size_t>(c->fields->Count), rec.fields.size()) << rec.name;
        for (size_t i = 0; i < rec.fields.size(); ++i) {
            EXPECT_STREQ(field(c, static_cast<int>(i))->name, rec.fields[i].first) << rec.name;
            // For a field, address is its byte offset in the object. Padding shows as a gap: in
            // CSystemFormats, CurrencyDecimals is at 2 and the next field at 4.
            EXPECT_EQ(field(c, static_cast<int>(i))->address, rec.fields[i].second) << rec.name << "." << rec.fields[i].first;
        }
    }
    EXPECT_EQ(find("CClass")->base_class, find("object"));
    EXPECT_EQ(find("Exception")->base_class, find("object"));
    // Indexes follow the table above: 4 is ProjectName, and 8 is ProjectDate, a double in bytes 24
    // to 31.
    EXPECT_EQ(field(find("CSystem"), 4)->type, 's');  // the runtime stores string pointers there
    EXPECT_EQ(field(find("CSystem"), 8)->type, 'd');
}

TEST_F(Prelude, NativePointerClassesAndComObjectAreInternal) {
    for (const char* name : {"PInt", "PDouble", "PFloat", "PBool", "PShort", "PLong", "PPointer", "PByte", "PChar",
                             "PAnsiChar", "PCharArray", "PAnsiCharArray", "PAnsiCharArrayUTF8", "PString",
                             "PAnsiString", "comobject"}) {
        const ClassDef* c = find(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_TRUE(c->internal_class) << name;
        EXPECT_FALSE(c->is_struct) << name;
        EXPECT_EQ(c->base_class, find("object")) << name;
    }
}

TEST_F(Prelude, CVarTypeNamesTheLettersByTheirByteValues) {
    const EnumDef* e = pkg().find_enum("CVarType");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, 'e');
    // The members must be declared in this alphabetical order: the first has the value of 'b', 98,
    // the last that of 'v', 118.
    const char* letters = "bcdefilmnpstv";
    ASSERT_EQ(e->members->Count, 13);
    for (int i = 0; i < 13; ++i) {
        auto* m = static_cast<const EnumMember*>(e->members->Data[i]);
        // Only the value is compared; the member's name just labels a failure, so a renamed member
        // still passes.
        EXPECT_EQ(m->value, letters[i]) << m->name;
    }
}

}  // namespace
}  // namespace qob::tools::test
