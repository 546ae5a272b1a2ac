/*
 * Turns the declaration lines of a package into tables of units, types, classes, enums and procs,
 * and then gives the fields their addresses. read_line takes one line at a time, in file order: a
 * class, struct or enum header stays open, and the member lines after it go to that declaration.
 * Problems go to Diagnostics with the line index, and the caller can carry on with the next line.
 * lay_out must run after the last line, because it works on the finished field lists.
 */
#include "declarations.h"

#include <limits>

#include "core/name_hash.h"
#include "type_codes.h"

namespace qob::tools {

// Accepts an optional sign and then digits to the very end of t; an empty text or a lone sign
// fails. value is written only on success.
bool parse_decimal(std::string_view t, long long& value) {
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    if (i == t.size()) return false;
    unsigned long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        unsigned d = static_cast<unsigned>(t[i] - '0');
        // Tests v * 10 + d against the maximum without computing it, as the product itself could
        // wrap. With v at 1844674407370955161, a digit 5 still fits, giving 18446744073709551615,
        // but a 6 is refused.
        if (v > (std::numeric_limits<unsigned long long>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    if (neg) {
        // The negative range reaches one further than the positive one, so 9223372036854775808 is
        // allowed here. Negating in unsigned arithmetic avoids the signed overflow that this value
        // would cause.
        if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1) return false;
        value = static_cast<long long>(0 - v);
    } else {
        if (v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
        value = static_cast<long long>(v);
    }
    return true;
}

// Keeps empty tokens: "a  b" gives "a", "" and "b", and a leading or trailing space gives an empty
// token too. read_line relies on this to reject stray spaces. The views point into line and are
// valid only as long as its text.
static std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == ' ') {
            out.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

static std::string q(std::string_view s) { return "'" + std::string(s) + "'"; }

// Adds a unit once, at the place of its first mention, whether a unit line or another declaration
// names it.
void Declarations::mention_unit(std::string_view name) {
    for (const auto& u : units)
        if (u == name) return;
    units.emplace_back(name);
}

// Compares hashes, not names, so two names with the same hash count as one class and the earlier
// one is found. read_line warns when that happens. The result is an index, which stays valid while
// classes grows.
int Declarations::find_class(std::string_view name) const {
    uint32_t h = name_hash(name.data(), name.size());
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i].hash == h) return static_cast<int>(i);
    return -1;
}

// The pointer goes into the types vector and is valid only until the next type is added. read_line
// is done with it before its push_back.
const TypeDecl* Declarations::find_type(std::string_view name) const {
    for (const auto& t : types)
        if (t.name == name) return &t;
    return nullptr;
}

const EnumDecl* Declarations::find_enum(std::string_view name) const {
    for (const auto& e : enums)
        if (e.name == name) return &e;
    return nullptr;
}

// A cls of -1, as find_class returns for an unknown name, is accepted and finds nothing. Fields of
// base classes are not searched.
const FieldDecl* Declarations::find_own_field(int cls, std::string_view name) const {
    if (cls < 0) return nullptr;
    for (const auto& f : classes[static_cast<size_t>(cls)].fields)
        if (f.name == name) return &f;
    return nullptr;
}

// Matches by name hash like find_class, and the first declaration wins.
const ProcDecl* Declarations::find_proc(std::string_view name) const {
    uint32_t h = name_hash(name.data(), name.size());
    for (const auto& p : procs)
        if (name_hash(p.name.c_str()) == h) return &p;
    return nullptr;
}

static bool type_letter(std::string_view tok, char& c) {
    if (tok.size() != 1 || !is_type_code(tok[0])) return false;
    c = tok[0];
    return true;
}

// Handles one line as header, member or error. Most errors drop the line, but an unknown base
// class and a bad ordinal are only reported, and the declaration is kept so that later lines can
// still refer to it.
void Declarations::read_line(std::string_view line, size_t index, Diagnostics& diag) {
    if (line.empty()) {
        diag.error(index, "empty declaration line");
        return;
    }
    std::vector<std::string_view> tok = split_spaces(line);
    for (auto t : tok)
        if (t.empty()) {
            diag.error(index, "declaration tokens must be separated by single spaces");
            return;
        }
    // Must pass before the tokens are used by index, since nothing else checks that they exist.
    auto count = [&](size_t n, const char* form) {
        if (tok.size() == n) return true;
        diag.error(index, std::string("expected '") + form + "' (" + std::to_string(n) + " tokens), found " +
                              std::to_string(tok.size()) + " tokens");
        return false;
    };
    std::string_view kw = tok[0];
    if (kw == "unit") {
        if (!count(2, "unit Name")) return;
        // open_ is left alone here, so a unit line between the members of a class does not close
        // that class.
        mention_unit(tok[1]);
        return;
    }
    if (kw == "type") {
        // Closes the previous declaration before any check. If this header is faulty, its
        // successors are not taken for members of the class before it.
        open_ = Open::none;
        if (!count(5, "type TypeCode Name BaseName Unit")) return;
        TypeDecl t;
        if (!type_letter(tok[1], t.code)) {
            diag.error(index, "type: " + q(tok[1]) + " is not a TypeCode letter");
            return;
        }
        t.name = std::string(tok[2]);
        t.base = std::string(tok[3]);
        t.unit = std::string(tok[4]);
        t.line = index;
        // A type that names itself as base is a root type, so there is no earlier declaration to
        // look up or compare with.
        if (t.name != t.base) {
            const TypeDecl* base = find_type(t.base);
            if (!base)
                diag.warning(index, "type " + q(t.name) + ": base type " + q(t.base) + " is not declared");
            else if (base->code != t.code)
                diag.warning(index, "type " + q(t.name) + " has TypeCode " + t.code + " but its base " + q(t.base) +
                                        " has " + base->code);
        }
        if (find_type(t.name)) diag.warning(index, "type " + q(t.name) + " is declared twice; lookups find the first");
        mention_unit(t.unit);
        types.push_back(std::move(t));
        return;
    }
    if (kw == "class" || kw == "struct") {
        open_ = Open::none;
        bool is_struct = kw == "struct";
        // A struct line has no internal flag, so its unit is the fourth token, where a class has
        // it as the fifth.
        if (is_struct ? !count(4, "struct Name Base Unit") : !count(5, "class Name Base Internal Unit")) return;
        ClassDecl c;
        c.name = std::string(tok[1]);
        c.is_struct = is_struct;
        c.hash = name_hash(c.name.data(), c.name.size());
        c.line = index;
        c.unit = std::string(is_struct ? tok[3] : tok[4]);
        if (!is_struct) {
            long long internal;
            if (!parse_decimal(tok[3], internal)) {
                diag.error(index, "class " + q(c.name) + ": the internal flag " + q(tok[3]) + " is not a number");
                return;
            }
            c.internal = internal != 0;
        }
        std::string_view base = tok[2];
        // A token that starts with '[', such as [none], means no base and skips the lookup.
        if (base.empty() || base[0] != '[') {
            if (!is_struct && c.name == "object") {
                // The root class never has a base, whatever the token says.
            } else {
                // The class itself is not in the table yet, so a base index is always lower than
                // the index of the class that uses it. lay_out depends on this order.
                c.base = find_class(base);
                if (c.base < 0)
                    diag.error(index, "undefined base class " + q(base) + " for " + q(c.name) +
                                          " (a base must be declared before the classes that derive from it)");
            }
        }
        int existing = find_class(c.name);
        if (existing >= 0) {
            if (classes[static_cast<size_t>(existing)].name == c.name)
                diag.warning(index, std::string(kw) + " " + q(c.name) + " is declared twice; lookups find the first");
            else
                diag.warning(index, q(c.name) + " has the same name hash as " +
                                        q(classes[static_cast<size_t>(existing)].name) + "; lookups find the first");
        }
        mention_unit(c.unit);
        classes.push_back(std::move(c));
        open_ = Open::cls;
        // Keeps an index and not a pointer, because adding to the vector may move its elements.
        open_index_ = static_cast<int>(classes.size()) - 1;
        return;
    }
    if (kw == "enum") {
        open_ = Open::none;
        if (!count(4, "enum Name TypeCode Unit")) return;
        EnumDecl e;
        e.name = std::string(tok[1]);
        if (!type_letter(tok[2], e.type)) {
            diag.error(index, "enum " + q(e.name) + ": " + q(tok[2]) + " is not a TypeCode letter");
            return;
        }
        e.unit = std::string(tok[3]);
        e.line = index;
        if (find_enum(e.name)) diag.warning(index, "enum " + q(e.name) + " is declared twice; lookups find the first");
        mention_unit(e.unit);
        enums.push_back(std::move(e));
        // Opened only once the enum is stored, so a value line always finds its enum at
        // open_index_.
        open_ = Open::enumeration;
        open_index_ = static_cast<int>(enums.size()) - 1;
        return;
    }
    if (kw == "proc") {
        open_ = Open::none;
        if (tok.size() != 6 && tok.size() != 7) {
            diag.error(index, "expected 'proc Name ReturnTypeCode ArgTypeCodes [late] Library Convention'");
            return;
        }
        ProcDecl p;
        p.name = std::string(tok[1]);
        p.line = index;
        if (!type_letter(tok[2], p.result)) {
            diag.error(index, "proc " + q(p.name) + ": the return type " + q(tok[2]) + " is not a TypeCode letter");
            return;
        }
        p.args = std::string(tok[3]);
        // A lone n stands for no arguments. Otherwise a character outside a to z rejects the proc,
        // while a lower-case letter that is no TypeCode only gives a warning and the proc is kept.
        if (p.args != "n")
            for (char c : p.args) {
                if (c < 'a' || c > 'z') {
                    diag.error(index, "proc " + q(p.name) + ": the argument types " + q(p.args) +
                                          " must be TypeCode letters (or 'n' for none)");
                    return;
                }
                if (!is_type_code(c)) {
                    diag.warning(index, "proc " + q(p.name) + ": argument letter '" + std::string(1, c) +
                                            "' is no TypeCode; the call passes nothing for it");
                    break;
                }
            }
        // Index of the library token. An optional 'late' moves the library and the convention from
        // tokens 4 and 5 to 5 and 6.
        size_t at = 4;
        if (tok.size() == 7) {
            if (tok[4] != "late") {
                diag.error(index, "proc " + q(p.name) + ": expected 'late' before the library, found " + q(tok[4]));
                return;
            }
            p.late = true;
            at = 5;
        }
        p.library = std::string(tok[at]);
        p.convention = std::string(tok[at + 1]);
        if (p.convention != "stdcall" && p.convention != "cdecl") {
            diag.error(index, "proc " + q(p.name) + ": the convention must be 'stdcall' or 'cdecl' (the loader drops "
                                                     "the line otherwise), found " + q(p.convention));
            return;
        }
        // A name such as #12 is an ordinal and needs a number after the sign. A single '#' is too
        // short for this rule and passes as an ordinary name.
        if (p.name.size() > 1 && p.name[0] == '#') {
            long long ord;
            if (!parse_decimal(std::string_view(p.name).substr(1), ord) || ord < 0)
                diag.error(index, "proc " + q(p.name) + ": an ordinal is '#' followed by a decimal number");
        }
        if (find_proc(p.name)) diag.warning(index, "proc " + q(p.name) + " is declared twice; calls bind the first");
        procs.push_back(std::move(p));
        return;
    }

    // A member line of the open class, struct or enumeration.
    if (open_ == Open::none) {
        // Both cases are errors; a leading number only selects the message, as it marks a member
        // line that has lost its header.
        long long n;
        if (parse_decimal(tok[0], n))
            diag.error(index, "member line outside a class, struct or enum (the loader ignores it): " +
                                  q(line.substr(0, 60)));
        else
            diag.error(index, "unknown declaration " + q(tok[0]));
        return;
    }
    if (open_ == Open::enumeration) {
        EnumDecl& e = enums[static_cast<size_t>(open_index_)];
        long long v;
        if (tok.size() != 2 || !parse_decimal(tok[1], v)) {
            diag.error(index, "enum " + q(e.name) + ": expected a value line 'Name Number'");
            return;
        }
        // A repeated name gives a warning, and the second value is stored as well.
        for (const auto& m : e.values)
            if (m.first == tok[0]) diag.warning(index, "enum " + q(e.name) + ": value " + q(tok[0]) + " is declared twice");
        e.values.emplace_back(std::string(tok[0]), v);
        return;
    }
    ClassDecl& c = classes[static_cast<size_t>(open_index_)];
    long long what;
    if (!parse_decimal(tok[0], what)) {
        diag.error(index, "unknown declaration " + q(tok[0]) + " (a member line starts with 0 for a field or 1 for a property)");
        return;
    }
    // Only 1 makes a property; any other number is read as a field. The choice fixes the form: "0
    // 2 p CClass FClassInfo 0" has the six tokens of a field, a property needs eight.
    bool property = what == 1;
    if (property ? !count(8, "1 Access TypeCode TypeName Name Getter Setter Default")
                 : !count(6, "0 Access TypeCode TypeName Name Count|new"))
        return;
    long long access;
    // The access value is checked for being a number but is not stored.
    if (!parse_decimal(tok[1], access)) {
        diag.error(index, "member " + q(tok[4]) + ": the access value " + q(tok[1]) + " is not a number");
        return;
    }
    char type;
    if (!type_letter(tok[2], type)) {
        diag.error(index, "member " + q(tok[4]) + ": " + q(tok[2]) + " is not a TypeCode letter");
        return;
    }
    if (property) {
        PropDecl p;
        p.name = std::string(tok[4]);
        p.type = type;
        p.type_name = std::string(tok[3]);
        p.getter = std::string(tok[5]);
        p.setter = std::string(tok[6]);
        p.line = index;
        long long def;
        // Like the access value, the default is only checked, and PropDecl receives nothing of it.
        if (tok[7] != "n" && !parse_decimal(tok[7], def)) {
            diag.error(index, "property " + q(p.name) + ": the default must be 'n' or a number, found " + q(tok[7]));
            return;
        }
        c.props.push_back(std::move(p));
        return;
    }
    FieldDecl f;
    f.name = std::string(tok[4]);
    f.type = type;
    f.type_name = std::string(tok[3]);
    f.line = index;
    if (type == 'v') {
        diag.error(index, "field " + q(f.name) + ": a field cannot have TypeCode v");
        return;
    }
    if (tok[5] == "new") {
        // -1 marks an embedded struct. lay_out then takes the size from inline_class instead of
        // multiplying a width by a count.
        f.array_length = -1;
        // Types and enums are looked up before classes, so a name that is both is rejected here.
        if (find_type(f.type_name) || find_enum(f.type_name)) {
            diag.error(index, "field " + q(f.name) + ": 'new' needs a struct, but " + q(f.type_name) +
                                  " names a type or an enum");
            return;
        }
        f.inline_class = find_class(f.type_name);
        if (f.inline_class < 0) {
            diag.error(index, "field " + q(f.name) + ": the struct " + q(f.type_name) +
                                  " of a 'new' field must be declared before it");
            return;
        }
        // The open class is already in the table, so the lookup above can find it. After this
        // check the embedded struct has a lower index than its container, which lets lay_out work
        // in one pass.
        if (f.inline_class == open_index_) {
            diag.error(index, "field " + q(f.name) + ": a struct cannot contain itself");
            return;
        }
    } else {
        long long n;
        // The upper limit keeps the byte size within an int: 134217727 elements of 8 bytes make
        // 1073741816. A count of 0 is valid and is laid out as a single value.
        if (!parse_decimal(tok[5], n) || n < 0 || n > 0x7FFFFFF) {
            diag.error(index, "field " + q(f.name) + ": the last token must be 'new' or an element count, found " +
                                  q(tok[5]));
            return;
        }
        f.array_length = static_cast<int>(n);
    }
    for (const auto& other : c.fields)
        if (other.name == f.name)
            diag.warning(index, "field " + q(f.name) + " is declared twice in " + q(c.name));
    c.fields.push_back(std::move(f));
}

// One forward pass is enough, because bases and embedded structs stand earlier in the table than
// the classes that use them. Internal classes are skipped and get no addresses here.
void Declarations::lay_out(Diagnostics& diag) {
    for (auto& c : classes) {
        if (c.internal) continue;
        // Own fields start where the base class ends, so an address is counted from the start of
        // the whole object.
        int offset = c.base >= 0 ? classes[static_cast<size_t>(c.base)].size : 0;
        int largest = 0;
        for (auto& f : c.fields) {
            int w = type_width(f.type);
            int size = w;
            if (f.array_length == -1) {
                const ClassDecl& s = classes[static_cast<size_t>(f.inline_class)];
                // The error does not stop the pass; the field is still placed, with whatever size
                // the struct has.
                if (!s.laid_out || s.internal)
                    diag.error(f.line, "field " + q(f.name) + ": " + q(s.name) + " has no layout to embed");
                size = s.size;
            } else if (f.array_length > 0) {
                size = w * f.array_length;
            }
            // The alignment comes from the width of the type letter, also for arrays and embedded
            // structs; widths above 8 are packed without padding. At offset 5, a field of width 4
            // moves to (5 + 3) / 4 * 4 = 8.
            int align = w > 8 ? 1 : w;
            offset = (offset + align - 1) / align * align;
            f.address = offset;
            f.size = size;
            offset += size;
            if (align > largest) largest = align;
        }
        // With no fields, largest is 0 and the rounding would divide by zero, so the base's size
        // is taken over. Otherwise the end is padded: widths 4 and 1 end at offset 5 and give a
        // size of 8. largest counts only this class's own fields.
        if (c.fields.empty())
            c.size = c.base >= 0 ? classes[static_cast<size_t>(c.base)].size : 0;
        else
            c.size = (offset + largest - 1) / largest * largest;
        // Set last, so that a later class which embeds this one can tell that its size is final.
        c.laid_out = true;
    }
}

}  // namespace qob::tools
