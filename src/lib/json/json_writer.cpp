// Writing a tree as JSON text, without recursion.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/json/json_tree.h"

namespace qob::json {

namespace {

void put(std::u16string& out, const char* s) {
    while (*s) out.push_back(static_cast<char16_t>(*s++));
}

// Copies the stretches between escapes whole. For the text a"b, i = 1 appends a, then the
// backslash and the quote, and run becomes 2; the append after the loop adds b. Units from U+0020
// up other than the quote and backslash go out unchanged, so surrogates and "/" are not escaped.
void put_escaped(std::u16string& out, const char16_t* s, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    size_t run = 0;   // units since the last escape, appended in one piece
    for (size_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s + run, i - run);
        run = i + 1;
        out.push_back('\\');
        switch (c) {
        case 0x08: out.push_back('b'); break;
        case 0x09: out.push_back('t'); break;
        case 0x0A: out.push_back('n'); break;
        case 0x0C: out.push_back('f'); break;
        case 0x0D: out.push_back('r'); break;
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        default:
            out.push_back('u');
            out.push_back('0');
            out.push_back('0');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
            break;
        }
    }
    out.append(s + run, n - run);
}

void put_integer(std::u16string& out, int64_t v) {
    // The longest int64, INT64_MIN, takes 20 characters, so to_chars cannot run out of room.
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, r.ptr);
}

struct Layout {
    bool multi, single;
    const char16_t* line;
    char16_t indent_char;
    size_t indent;
    bool colon_space, comma_space, bracket_space;
};

// Depth 0 gives the line break alone, as for the closing bracket of the root.
void line_and_indent(std::u16string& out, const Layout& l, size_t depth) {
    out.append(l.line);
    out.append(depth * l.indent, l.indent_char);
}

}  // namespace

void write_double(double d, std::u16string& out) {
    if (d == 0) {   // to_chars writes "0e+00"
        // -0.0 compares equal to 0, so only signbit can keep its sign.
        out.append(std::signbit(d) ? u"-0.0" : u"0.0");
        return;
    }
    // The shortest digits that read back as d, laid out as "%g" lays out
    // its digits: an exponent below -4 or from 6 up is written "e+XX".
    char b[40];
    auto r = std::to_chars(b, b + sizeof b - 1, d, std::chars_format::scientific);
    *r.ptr = 0;   // to_chars writes no terminating 0; the exponent is read up to one
    char* e = static_cast<char*>(std::memchr(b, 'e', static_cast<size_t>(r.ptr - b)));
    // atoi takes the sign that follows the e: "e+20" gives 20, "e-05" gives -5.
    int x = std::atoi(e + 1);
    std::string digits;
    const char* p = b;
    bool negative = *p == '-';
    if (negative) ++p;
    // Digits without the point, whose place x now tells: 125.0 comes as 1.25e+02 and leaves "125"
    // with x = 2.
    for (; p < e; ++p)
        if (*p != '.') digits.push_back(*p);
    std::string t = negative ? "-" : "";
    if (x < -4 || x >= 6) {
        t += digits[0];
        if (digits.size() > 1) {
            t += '.';
            t.append(digits, 1);
        }
        char eb[16];
        int ax = x < 0 ? -x : x;
        std::snprintf(eb, sizeof eb, "e%c%02d", x < 0 ? '-' : '+', ax);
        t += eb;
    } else if (x < 0) {
        // 0.00012 has digits "12" and x = -4: three zeros follow the point, then the digits.
        t += "0.";
        t.append(static_cast<size_t>(-x - 1), '0');
        t += digits;
    } else {
        // Digits before the point. 1500.0 has "15" and x = 3, so ints = 4 and two zeros pad it to
        // "1500.0"; 12.5 has "125" and x = 1, split after two digits. The ".0" makes the reader
        // take the number as a double again, not an integer.
        size_t ints = static_cast<size_t>(x) + 1;
        if (digits.size() <= ints) {
            t += digits;
            t.append(ints - digits.size(), '0');
            t += ".0";
        } else {
            t.append(digits, 0, ints);
            t += '.';
            t.append(digits, ints);
        }
    }
    out.append(t.begin(), t.end());
}

// The outer loop writes one value; the inner loop then finds the next one from the stack of open
// containers, or returns when none is open. For [1,[]] it writes "[", 1, the comma and "[]", then
// closes the outer array.
void write(const JsonValue* root, const WriteOptions& o, std::u16string& out) {
    Layout l;
    l.multi = o.mode == 0;
    l.single = o.mode != 0 && o.mode != 2;
    l.line = (o.opts & kCrLf) ? u"\r\n" : u"\n";
    l.indent_char = (o.opts & kTabs) ? u'\t' : u' ';
    l.indent = o.indent_size > 0 ? static_cast<size_t>(o.indent_size) : 0;
    l.colon_space = o.mode != 2 && !(o.opts & kNoColonSpace);
    l.comma_space = l.single && !(o.opts & kNoCommaSpace);
    l.bracket_space = l.single && !(o.opts & kNoBracketSpace);

    struct Frame {
        const JsonValue* v;
        uint32_t next;
    };
    std::vector<Frame> open;
    const JsonValue* v = root;
    for (;;) {
        // One value at depth open.size().
        if (!v) {
            put(out, "null");
        } else {
            switch (v->type) {
            case jt_object:
            case jt_array:
                // Objects and arrays both start their payload with the length, so this reads
                // either. Empty ones are never pushed and stay "{}" or "[]" in every mode.
                if (v->u.array.length == 0) {
                    out.append(v->type == jt_object ? u"{}" : u"[]");
                    break;
                }
                out.push_back(v->type == jt_object ? '{' : '[');
                if (l.bracket_space) out.push_back(' ');
                open.push_back({v, 0});
                break;
            case jt_integer: put_integer(out, v->u.integer); break;
            case jt_double:
                if (std::isfinite(v->u.dbl)) write_double(v->u.dbl, out);
                else put(out, "null");
                break;
            case jt_string:
                out.push_back('"');
                put_escaped(out, v->u.string.ptr, v->u.string.length);
                out.push_back('"');
                break;
            case jt_boolean: put(out, v->u.boolean ? "true" : "false"); break;
            default: put(out, "null"); break;
            }
        }
        // The next item of the innermost open container, closing those that
        // are done.
        for (;;) {
            if (open.empty()) return;
            Frame& f = open.back();
            const JsonValue* c = f.v;
            size_t depth = open.size();
            // Closing goes round again to look at the parent, so several brackets can close in a
            // row.
            if (f.next == c->u.array.length) {
                if (l.multi) line_and_indent(out, l, depth - 1);
                if (l.bracket_space) out.push_back(' ');
                out.push_back(c->type == jt_object ? '}' : ']');
                open.pop_back();
                continue;
            }
            if (f.next > 0) {
                out.push_back(',');
                if (l.comma_space) out.push_back(' ');
            }
            if (l.multi) line_and_indent(out, l, depth);
            if (c->type == jt_object) {
                const JsonEntry& e = c->u.object.values[f.next];
                out.push_back('"');
                put_escaped(out, e.name, e.name_length);
                out.push_back('"');
                out.push_back(':');
                if (l.colon_space) out.push_back(' ');
                v = e.value;
            } else {
                v = c->u.array.values[f.next];
            }
            // Advance before the value is written: a nested container is pushed onto open, which
            // may move the frames and leave f dangling.
            ++f.next;
            break;
        }
    }
}

}  // namespace qob::json
