// The JSON reader against json-parser (Debian's libjsonparser, its default
// settings) over a table of valid and invalid texts: both accept or both
// refuse, and accepted texts give the same tree (types, order, numbers,
// strings unit for unit). json-parser reads UTF-8, so each text goes to it
// converted and its strings come back converted. Where the reader answers
// otherwise on purpose, the table says so and why; those cases must differ
// exactly as written there.
#include <json-parser/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "lib/json/json_tree.h"

namespace qj = qob::json;

namespace {

// Makes a text fit for one line of a report. The cut comes before the escaping and counts UTF-8
// bytes, so the 100000-deep cases print as 60 bytes and an ellipsis, while a text full of control
// characters can grow longer, each one becoming four characters.
std::string show(const std::u16string& t) {
    std::string s = qob::u16_to_utf8_string(t.data(), t.size());
    if (s.size() > 60) s = s.substr(0, 60) + "...";
    std::string out;
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative,
    // pass the test below 0x20 and be escaped as controls.
    for (unsigned char c : s) {
        if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// "" when the trees are the same, else where they part.
std::string compare(const qj::JsonValue* a, const json_value* b) {
    // An explicit stack instead of recursion, because the table holds trees 100000 levels deep
    // that would exhaust the call stack. Both roots must be non-null. The last pair pushed is
    // taken first, so with several differences the one returned need not be the first in the text.
    std::vector<std::pair<const qj::JsonValue*, const json_value*>> work{{a, b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        // The tags are compared as plain numbers, which relies on both libraries numbering their
        // types alike. Past this check one switch on x->type selects the valid union member on
        // both sides.
        if (x->type != static_cast<int32_t>(y->type))
            return "type " + std::to_string(x->type) + " vs " + std::to_string(y->type);
        switch (x->type) {
        case qj::jt_integer:
            if (x->u.integer != y->u.integer) return "integer";
            break;
        case qj::jt_double:
            // Exact equality, no tolerance: one unit in the last place is a difference. Infinities
            // of the same sign match, 0.0 matches -0.0, and a NaN on either side is reported
            // because the test is a negated ==.
            if (!(x->u.dbl == y->u.dbl)) {
                char m[80];
                // 17 significant digits tell any two distinct doubles apart, so the message never
                // shows the same number twice.
                std::snprintf(m, sizeof m, "double %.17g vs %.17g", x->u.dbl, y->u.dbl);
                return m;
            }
            break;
        case qj::jt_boolean:
            if ((x->u.boolean != 0) != (y->u.boolean != 0)) return "boolean";
            break;
        case qj::jt_string:
            if (std::u16string(x->u.string.ptr, x->u.string.length) !=
                qob::utf8_to_u16string(y->u.string.ptr, y->u.string.length))
                return "string";
            break;
        case qj::jt_array:
            if (x->u.array.length != y->u.array.length) return "array length";
            // Indexing both arrays with one bound is valid only because the lengths were found
            // equal just before.
            for (uint32_t i = 0; i < x->u.array.length; ++i) work.push_back({x->u.array.values[i], y->u.array.values[i]});
            break;
        case qj::jt_object:
            if (x->u.object.length != y->u.object.length) return "object length";
            // Entries are paired by position, not looked up by name, so member order counts and
            // {"a":1,"a":2} must keep both entries on both sides.
            for (uint32_t i = 0; i < x->u.object.length; ++i) {
                const qj::JsonEntry& e = x->u.object.values[i];
                const json_object_entry& f = y->u.object.values[i];
                if (std::u16string(e.name, e.name_length) != qob::utf8_to_u16string(f.name, f.name_length))
                    return "name";
                work.push_back({e.value, f.value});
            }
            break;
        // Values without a payload, such as null, are settled by the tag check.
        default: break;
        }
    }
    return "";
}

// One row of the table. A row without a reason demands agreement, not acceptance: it also passes
// when both parsers refuse the text.
struct Case {
    std::u16string text;
    const char* differs = nullptr;   // why the reader answers otherwise, when it does
};

}  // namespace

int main() {
    // 100000 brackets, a 0 and 100000 closing brackets: 200001 units. The table also uses it less
    // its last bracket, as an unclosed text.
    std::u16string deep(100000, u'[');
    deep += u"0";
    deep.append(100000, u']');
    // The same idea for objects: 50000 openings of five units, null and 50000 braces, 300004 units
    // in all.
    std::u16string deep_objects;
    for (int i = 0; i < 50000; ++i) deep_objects += u"{\"k\":";
    deep_objects += u"null";
    deep_objects.append(50000, u'}');
    // A doubled backslash reaches the parsers as a JSON escape, a single one puts the raw
    // character in the text. Unpaired surrogates are written only as JSON escapes, since a raw one
    // has no valid UTF-8 form to hand to json-parser.
    const Case cases[] = {
        {u"{\"a\": [1, 2.5, \"x\"], \"b\": null}"},
        {u"[true, false, null, {}, [], \"\", 0, -0, 10, -7]"},
        {u"9223372036854775807"},
        {u"-9223372036854775807"},
        {u"9223372036854775808"},
        {u"-9223372036854775808"},
        {u"99999999999999999999"},
        {u"123456789012345678901234567890",
         "json-parser goes on past 64 bits by multiplying a double by ten, a unit off in the last place; the reader "
         "rounds correctly"},
        {u"123456789012345678901234567890.5",
         "a valid number: json-parser refuses a fraction or exponent after an integer part beyond 64 bits"},
        {u"1e400"},
        {u"-1e400"},
        {u"1e-400"},
        {u"[1.0, 1E2, 1e+2, 1.5e-3, 0.5, 2.5, 1.25e10]"},
        {u"0.1"},
        {u"3.14159265"},
        {u"1.7976931348623157e308"},
        {u"2.2250738585072014e-308"},
        {u"[0.3, 1.1, 123.456, 9007199254740993.0, 0.000001234]"},
        {u"\"\\ud83d\\ude00 \\u00e9\\u0000\\/\\b\\f\\n\\r\\t\\\"\\\\\""},
        {u"\"\\ud800\""},
        {u"\"\\udc00\""},
        {u"\"\\ud800\\u0041\"", "json-parser joins any two \\u escapes after a high surrogate into a wrong code point"},
        {u"\"\\udc00\\udc00\"", "json-parser joins any two \\u escapes after a low surrogate into a wrong code point"},
        {u"\"\\ud800x\""},
        {u"\"\\u12\""},
        {u"\"\\x\""},
        {u"\"raw\ttab\nline\r\""},
        {u"\"caf\u00e9 \u65e5\u672c \U0001F600\""},
        {u"[1,]"},
        {u"{\"a\":1,}"},
        {u"[1,,]"},
        {u"[,]"},
        {u"{,}"},
        {u"// comment\n1"},
        {u"/* comment */ 1"},
        {u"[1 /* c */]"},
        {u"\uFEFF[1]"},
        {u"\uFEFF"},
        {u"\uFEFF\uFEFF1"},
        {u" \uFEFF1"},
        {u"[\"a\uFEFFb\"]"},
        {u"", nullptr},
        {u"   "},
        {u"-", "not a number: json-parser takes a lone minus sign for the integer 0"},
        {u"[-]", "not a number: json-parser takes a lone minus sign for the integer 0"},
        {u"-a"},
        {u"01"},
        {u"1."},
        {u".5"},
        {u"+1"},
        {u"1e"},
        {u"1e+"},
        {u"NaN"},
        {u"Infinity"},
        {u"tru"},
        {u"truex"},
        {u"nul"},
        {u"[1 2]"},
        {u"{\"a\" 1}"},
        {u"{\"a\":}"},
        {u"{1:2}"},
        {u"{\"a\":1,\"a\":2}"},
        {u"[1]]"},
        {u"\"abc"},
        {u"\f1"},
        {u"\t\r\n 1 \t\r\n"},
        {deep},
        {deep.substr(0, deep.size() - 1)},
        {deep_objects},
    };
    int failures = 0, differing = 0;
    for (const Case& c : cases) {
        qj::JsonValue* ours = qj::parse(c.text.data(), c.text.size());
        std::string utf8 = qob::u16_to_utf8_string(c.text.data(), c.text.size());
        json_settings settings{};
        char error[json_error_max];
        json_value* theirs = json_parse_ex(&settings, utf8.data(), utf8.size(), error);
        std::string diff;
        // A null result means refused. The negations reduce both pointers to booleans; if both are
        // null, diff stays empty and counts as agreement.
        if (!ours != !theirs) diff = ours ? "accepted, json-parser refuses" : "refused, json-parser accepts";
        else if (ours) diff = compare(ours, theirs);
        if (c.differs) {
            // Counts rows that carry a reason, whatever the outcome, so a row that unexpectedly
            // agrees appears in both totals.
            ++differing;
            if (diff.empty()) {
                std::printf("FAIL %s: expected to differ (%s) but the answers agree\n", show(c.text).c_str(), c.differs);
                ++failures;
            } else {
                std::printf("differs on purpose %s: %s (%s)\n", show(c.text).c_str(), diff.c_str(), c.differs);
            }
        } else if (!diff.empty()) {
            std::printf("FAIL %s: %s\n", show(c.text).c_str(), diff.c_str());
            ++failures;
        }
        // Both trees are released only after compare has read them; diff is a string of its own.
        // Freeing on each pass keeps the deep trees from piling up.
        qj::free_parsed(ours);
        if (theirs) json_value_free(theirs);
    }
    std::printf("%zu texts, %d differ on purpose, %d failures\n", sizeof cases / sizeof cases[0], differing, failures);
    // Intended differences do not affect the exit code; only failures do.
    return failures ? 1 : 0;
}
