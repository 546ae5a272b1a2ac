// JSON trees: what the reader accepts and the trees it makes, the builder's
// records and growth, the text the writer makes in its three layouts, and
// nesting far deeper than the native stack could recurse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/json/json_tree.h"

using namespace qob::json;

namespace {

// Owns the tree that parse returns and frees it when the scope ends, which includes the early
// return of a failed ASSERT. v is null when the text was rejected, so a test has to check it
// before reading through it.
struct Parsed {
    JsonValue* v;
    explicit Parsed(const std::u16string& t) : v(parse(t.data(), t.size())) {}
    ~Parsed() { free_parsed(v); }
};

// Owns a whole built tree through its root record. The JsonValue is a member of the record, so v()
// hands out the address of that member and needs b to be non-null, while the destructor passes on
// nullptr for a null b instead of an address inside it.
struct Built {
    JsonBuilderValue* b;
    explicit Built(JsonBuilderValue* x) : b(x) {}
    ~Built() { builder_free(b ? &b->value : nullptr); }
    JsonValue* v() const { return &b->value; }
};

// The defaults give the packed layout, the only one of the three without spaces or line breaks, so
// most tests can compare against compact text.
std::u16string text(const JsonValue* v, int32_t mode = 2, int32_t opts = 0, int32_t indent = 4) {
    std::u16string out;
    write(v, {mode, opts, indent}, out);
    return out;
}

// Returns the value inside a fresh record. Nothing here frees it: it is meant to be pushed into a
// container at once, and goes when the root of that tree is freed.
JsonValue* integer(int64_t i) {
    JsonBuilderValue* b = builder_scalar(jt_integer);
    b->value.u.integer = i;
    return &b->value;
}

JsonValue* boolean(bool t) {
    JsonBuilderValue* b = builder_scalar(jt_boolean);
    b->value.u.boolean = t;
    return &b->value;
}

// {"a": 1, "b": [true, "x"]}
Built example() {
    Built o(builder_new(jt_object, 0));
    JsonBuilderValue* arr = builder_new(jt_array, 0);
    EXPECT_TRUE(object_push(o.b, u"a", 1, integer(1)));
    // The array goes into the object while still empty and gets its items afterwards. That works
    // because the object refers to the record itself, so later pushes show up in the tree.
    EXPECT_TRUE(object_push(o.b, u"b", 1, &arr->value));
    EXPECT_TRUE(array_push(arr, boolean(true)));
    EXPECT_TRUE(array_push(arr, &builder_string(u"x", 1)->value));
    return o;
}

}  // namespace

TEST(JsonRead, TheDocumentsTreeInOrder) {
    Parsed p(u"{\"a\": [1, 2.5, \"x\"], \"b\": null}");
    ASSERT_NE(p.v, nullptr);
    EXPECT_EQ(p.v->parent, nullptr);
    ASSERT_EQ(p.v->type, jt_object);
    ASSERT_EQ(p.v->u.object.length, 2u);
    const JsonEntry& a = p.v->u.object.values[0];
    EXPECT_EQ(std::u16string(a.name, a.name_length), u"a");
    // A name has a 0 after its last character that name_length does not count.
    EXPECT_EQ(a.name[a.name_length], 0);
    ASSERT_EQ(a.value->type, jt_array);
    EXPECT_EQ(a.value->parent, p.v);
    ASSERT_EQ(a.value->u.array.length, 3u);
    JsonValue** items = a.value->u.array.values;
    EXPECT_EQ(items[0]->type, jt_integer);
    EXPECT_EQ(items[0]->u.integer, 1);
    EXPECT_EQ(items[1]->type, jt_double);
    EXPECT_EQ(items[1]->u.dbl, 2.5);
    EXPECT_EQ(items[2]->type, jt_string);
    EXPECT_EQ(std::u16string(items[2]->u.string.ptr, items[2]->u.string.length), u"x");
    EXPECT_EQ(items[2]->parent, a.value);
    EXPECT_EQ(p.v->u.object.values[1].value->type, jt_null);
    EXPECT_EQ(select(p.v, u"b", 1), p.v->u.object.values[1].value);
    EXPECT_EQ(select(p.v, u"B", 1), nullptr);             // names compare exactly
    EXPECT_EQ(select(p.v, u"a\0zz", 4), a.value);          // up to the first 0
    EXPECT_EQ(select(a.value, u"a", 1), nullptr);          // not an object
}

// Integer text stays an integer up to INT64_MAX. One more, 9223372036854775808, turns into a
// double instead of wrapping, and a fraction or an exponent gives a double even for whole values
// such as 1.0 and 1E2. Exponents out of range end in infinity or zero, but a zero mantissa stays 0
// whatever its exponent.
TEST(JsonRead, Numbers) {
    struct Case {
        const char16_t* text;
        int32_t type;
        int64_t integer;
        double dbl;
    } cases[] = {
        {u"10", jt_integer, 10, 0},
        {u"-0", jt_integer, 0, 0},
        {u"9223372036854775807", jt_integer, INT64_MAX, 0},
        {u"-9223372036854775807", jt_integer, -INT64_MAX, 0},
        {u"9223372036854775808", jt_double, 0, 9223372036854775808.0},
        {u"99999999999999999999", jt_double, 0, 1e20},
        {u"123456789012345678901234567890.5", jt_double, 0, 1.2345678901234568e29},
        {u"1.0", jt_double, 0, 1.0},
        {u"1E2", jt_double, 0, 100.0},
        {u"3.14159265", jt_double, 0, 3.14159265},
        {u"0.1", jt_double, 0, 0.1},
        {u"-2.5e-3", jt_double, 0, -0.0025},
        {u"1e400", jt_double, 0, HUGE_VAL},
        {u"-1e400", jt_double, 0, -HUGE_VAL},
        {u"1e-400", jt_double, 0, 0.0},
        {u"0.0000e99999", jt_double, 0, 0.0},
        {u"12e-99999", jt_double, 0, 0.0},
        // Written back as their shortest texts, these must read as themselves.
        {u"1.689901290672912e+32", jt_double, 0, 1.689901290672912e+32},
        {u"168990129067291234942667290172901", jt_double, 0, 1.689901290672912e+32},
        {u"36815892614e13", jt_double, 0, 36815892614e13},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        ASSERT_NE(p.v, nullptr) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(p.v->type, c.type);
        // Only the union member that matches the type is read; the other column of the table is a
        // filler 0. The doubles are compared exactly, so a parser that is off by one unit in the
        // last place fails.
        if (c.type == jt_integer) EXPECT_EQ(p.v->u.integer, c.integer);
        else EXPECT_EQ(p.v->u.dbl, c.dbl);
    }
}

TEST(JsonRead, AcceptsAndRejects) {
    // These are strings with a length because one holds a 0: "[1]", the 0 and "garbage" make 11
    // units, and the reader stops at the 0. The list also fixes the lenient cases: one trailing
    // comma, one leading byte order mark, repeated names, raw tabs and line feeds in strings, and
    // an unknown escape such as \x.
    const std::u16string accepted[] = {
        u"[1,]", u"{\"a\":1,}", u"{\"a\":[1,],}", u"\uFEFF[1]", u" \t\r\n1 \r\n", std::u16string(u"[1]\0garbage", 11),
        u"{\"a\":1,\"a\":2}", u"\"raw\ttab\nline\"", u"\"\\x\"", u"\"\\ud83d\\ude00\"", u"[]", u"{}", u"true",
    };
    for (const std::u16string& t : accepted) {
        JsonValue* v = parse(t.data(), t.size());
        EXPECT_NE(v, nullptr) << std::string(t.begin(), t.end());
        free_parsed(v);
    }
    const char16_t* rejected[] = {
        u"", u" ", u"-", u"[-]", u"01", u"-01", u"1.", u".5", u"+1", u"1e", u"1e+", u"[,]", u"[,1]",
        u"[1,,2]", u"{,}", u"{\"a\" 1}", u"{\"a\":}", u"{1:2}", u"[1 2]", u"1 2", u"[1]]", u"tru", u"truex",
        u"NaN", u"// c\n1", u"/*c*/1", u"\"abc", u"\"\\", u"\"\\u12\"", u"\"\\u12g4\"", u"\"\\ud800\"",
        u"\"\\udc00\"", u"\"\\ud800\\u0041\"", u"\"\\udc00\\udc00\"", u"{\"a\":1", u"\f1", u"\uFEFF\uFEFF1",
    };
    for (const char16_t* t : rejected) {
        JsonValue* v = parse(t, std::char_traits<char16_t>::length(t));
        EXPECT_EQ(v, nullptr) << std::string(t, t + std::char_traits<char16_t>::length(t));
        // Null is expected here, but if a text is accepted by mistake its tree is still freed, so
        // the failure does not bring a leak report with it.
        free_parsed(v);
    }
}

TEST(JsonRead, Escapes) {
    Parsed p(u"[\"\\b\\f\\n\\r\\t\\\"\\\\\\/\\u00e9\\u0000z\", \"\\ud83d\\ude00\"]");
    ASSERT_NE(p.v, nullptr);
    const JsonValue* s = p.v->u.array.values[0];
    EXPECT_EQ(std::u16string(s->u.string.ptr, s->u.string.length), std::u16string(u"\b\f\n\r\t\"\\/\u00e9\0z", 11));
    s = p.v->u.array.values[1];
    // The escaped surrogate pair becomes the two units of one character, so the string's length is
    // 2, not 1.
    EXPECT_EQ(std::u16string(s->u.string.ptr, s->u.string.length), u"\U0001F600");
}

TEST(JsonWrite, TheThreeLayouts) {
    Built o = example();
    EXPECT_EQ(text(o.v(), 0), u"{\n    \"a\": 1,\n    \"b\": [\n        true,\n        \"x\"\n    ]\n}");
    EXPECT_EQ(text(o.v(), 1), u"{ \"a\": 1, \"b\": [ true, \"x\" ] }");
    EXPECT_EQ(text(o.v(), 7), u"{ \"a\": 1, \"b\": [ true, \"x\" ] }");   // any other mode: single-line
    EXPECT_EQ(text(o.v(), 2), u"{\"a\":1,\"b\":[true,\"x\"]}");
    // In the multi-line mode indent counts tabs when kTabs is set and spaces otherwise: 1 with
    // kTabs gives one tab per level, 2 without it gives two spaces. The last row shows that the
    // single-line mode ignores kCrLf, kTabs and indent.
    struct Case {
        int32_t mode, opts, indent;
        const char16_t* out;
    } cases[] = {
        {0, kCrLf | kTabs, 1, u"{\r\n\t\"a\": 1,\r\n\t\"b\": [\r\n\t\ttrue,\r\n\t\t\"x\"\r\n\t]\r\n}"},
        {0, kNoColonSpace | kNoCommaSpace | kNoBracketSpace, 2,
         u"{\n  \"a\":1,\n  \"b\":[\n    true,\n    \"x\"\n  ]\n}"},
        {1, kNoBracketSpace, 0, u"{\"a\": 1, \"b\": [true, \"x\"]}"},
        {1, kNoCommaSpace | kNoColonSpace, 0, u"{ \"a\":1,\"b\":[ true,\"x\" ] }"},
        {1, kCrLf | kTabs, 3, u"{ \"a\": 1, \"b\": [ true, \"x\" ] }"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(o.v(), c.mode, c.opts, c.indent), c.out) << c.mode << " " << c.opts;
    // Room for three items is reserved but none is pushed. The writer goes by the length, and an
    // empty array gets no line break between its brackets.
    Built empty(builder_new(jt_array, 3));
    EXPECT_EQ(text(empty.v(), 0), u"[]");
}

// Plain notation covers 0.0001 up to 123456, and exponents start at 1e6 and 1e-5. A whole number
// in plain notation gets ".0", since "100" would read back as an integer. Infinities and NaN are
// written as null, as JSON has no number for them.
TEST(JsonWrite, Doubles) {
    struct Case {
        double d;
        const char16_t* out;
    } cases[] = {
        {100, u"100.0"}, {0.1, u"0.1"}, {1e20, u"1e+20"}, {3.14159265, u"3.14159265"}, {-2.5, u"-2.5"},
        {123456, u"123456.0"}, {1e6, u"1e+06"}, {1234567.5, u"1.2345675e+06"}, {0.0001, u"0.0001"},
        {1e-5, u"1e-05"}, {0.0, u"0.0"}, {-0.0, u"-0.0"}, {1e300, u"1e+300"}, {5e-324, u"5e-324"},
        {0.30000000000000004, u"0.30000000000000004"}, {HUGE_VAL, u"null"}, {-HUGE_VAL, u"null"}, {NAN, u"null"},
    };
    for (const Case& c : cases) {
        JsonBuilderValue* b = builder_scalar(jt_double);
        b->value.u.dbl = c.d;
        std::u16string t = text(&b->value);
        EXPECT_EQ(t, c.out) << c.d;
        if (std::isfinite(c.d)) {   // and it reads back as the same double
            Parsed p(t);
            ASSERT_NE(p.v, nullptr);
            EXPECT_EQ(p.v->u.dbl, c.d);
            // The equality above cannot tell -0.0 from 0.0, so the sign is compared on its own.
            EXPECT_EQ(std::signbit(p.v->u.dbl), std::signbit(c.d));
        }
        builder_free(&b->value);
    }
}

TEST(JsonWrite, EscapesEveryControlCharacter) {
    std::u16string s(u"\t\"\\/\u00e9\b\f\n\r", 9);
    s += char16_t(0);
    s += u"\x1f\x7f";
    Built str(builder_string(s.data(), s.size()));
    EXPECT_EQ(text(str.v()), u"\"\\t\\\"\\\\/\u00e9\\b\\f\\n\\r\\u0000\\u001f\x7f\"");
    // A name is escaped the same way, and the text reads back as it was.
    Built o(builder_new(jt_object, 1));
    ASSERT_TRUE(object_push(o.b, s.data(), s.size(), integer(5)));
    std::u16string t = text(o.v(), 0);
    // A raw 0 would end the text for the reader, so it may appear only in its escaped form.
    EXPECT_EQ(t.find(char16_t(0)), std::u16string::npos);
    Parsed p(t);
    ASSERT_NE(p.v, nullptr);
    EXPECT_EQ(std::u16string(p.v->u.object.values[0].name, p.v->u.object.values[0].name_length), s);
}

TEST(JsonBuild, RecordsAndGrowth) {
    // builder_new makes containers only and answers null for any other type tried here; scalars
    // come from builder_scalar.
    EXPECT_EQ(builder_new(jt_integer, 4), nullptr);
    EXPECT_EQ(builder_new(0, 4), nullptr);
    Built a(builder_new(jt_array, 2));
    ASSERT_NE(a.b, nullptr);
    EXPECT_EQ(a.b->is_builder_value, 1);
    EXPECT_EQ(a.b->additional_length_allocated, 2u);
    ASSERT_TRUE(array_push(a.b, integer(0)));
    EXPECT_EQ(a.b->additional_length_allocated, 1u);
    // 10^5 pushes: the spare room is used first, then the array grows by
    // half its size, so the pushes cost linear time.
    size_t grows = 0;
    for (int i = 1; i < 100000; ++i) {
        // Counts the pushes that find no spare room, which are the ones that must grow the array.
        // Growing by half takes about 27 steps from 2 to 100000, so the limit of 40 below leaves
        // room for rounding at small sizes but fails for growth by a fixed amount.
        if (a.b->additional_length_allocated == 0) ++grows;
        ASSERT_TRUE(array_push(a.b, integer(i)));
        ASSERT_EQ(a.b->value.u.array.values[i]->parent, a.v());
    }
    EXPECT_EQ(a.b->value.u.array.length, 100000u);
    EXPECT_LT(grows, 40u);
    EXPECT_EQ(a.b->value.u.array.values[99999]->u.integer, 99999);
    EXPECT_EQ(a.b->iteration, 0u);
    Built o(builder_new(jt_object, 0));
    // Equal names are neither merged nor refused: the object ends up with 100000 entries called k.
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(object_push(o.b, u"k", 1, integer(i)));
    EXPECT_EQ(o.b->value.u.object.length, 100000u);
    EXPECT_EQ(select(o.v(), u"k", 1)->u.integer, 0);   // the first of equal names
}

TEST(JsonDeep, NestingBeyondTheNativeStack) {
    const size_t depth = 100000;
    std::u16string t(depth, u'[');
    t += u"1";
    t.append(depth, u']');
    Parsed p(t);
    ASSERT_NE(p.v, nullptr);
    const JsonValue* v = p.v;
    // The walk down is a loop for the same reason the library may not recurse: 100000 levels of
    // calls could exhaust the stack. Freeing p at the end of the test goes through the same depth.
    for (size_t i = 0; i < depth; ++i) {
        ASSERT_EQ(v->type, jt_array);
        v = v->u.array.values[0];
    }
    EXPECT_EQ(v->u.integer, 1);
    t.pop_back();   // one bracket short
    // Now 100000 opening brackets meet 99999 closing ones. The failure comes at the very end, when
    // the whole deep tree exists and has to be given up.
    EXPECT_EQ(parse(t.data(), t.size()), nullptr);
    // Built as deep (arrays holding objects holding arrays), written and freed.
    Built root(builder_new(jt_array, 0));
    JsonBuilderValue* c = root.b;
    // Each round adds two levels, an object and the array inside it, so half of depth rounds reach
    // the full depth. c is the innermost array, where the next round goes on.
    for (size_t i = 0; i < depth / 2; ++i) {
        JsonBuilderValue* o = builder_new(jt_object, 0);
        JsonBuilderValue* inner = builder_new(jt_array, 0);
        ASSERT_TRUE(array_push(c, &o->value));
        ASSERT_TRUE(object_push(o, u"k", 1, &inner->value));
        c = inner;
    }
    std::u16string out = text(root.v(), 2);   // packed: indentation would grow as depth squared
    // Each round writes 8 characters, {"k": before the inner array, its two brackets and the
    // closing brace. The root's own brackets add 2, so the total is 400002.
    EXPECT_EQ(out.size(), depth / 2 * 8 + 2);
    Parsed back(out);
    EXPECT_NE(back.v, nullptr);
}
