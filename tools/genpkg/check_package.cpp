// genpkg_check — reads a package back and checks it the way the loader will
// see it, independently of the generator's own bookkeeping:
//
//   genpkg_check [--shape] [--text] FILE      check FILE, print its statistics
//   genpkg_check --self-test                  check the checker on broken samples
//
// FILE is a .qob (or, with --text, the inflated text). Every operand is
// verified against the declarations: kind-9 operands name a class and one of
// its own fields with the suffix's type, slots exist and have the suffix's
// letter, jump targets lie inside their method, called methods, classes,
// procedures and std functions exist, every method ends with ret, try blocks
// nest at most four deep, every script class has its constructor. The
// statistics are printed in the form of `genpkg --stats`; --shape also fails
// when a count is outside the range of the benchmark package.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "loader/opcodes.h"

namespace {

using qob::kOpcodes;
using qob::OpcodeInfo;

// The std function catalogue, built by expanding each STD entry of std_names.inc into one string.
// A callstd operand has to equal an entry exactly, letter case included: the self-test expects
// `length` to be refused while `Length` passes.
const char* const kStdNames[] = {
#define STD(name) name,
#include "std_names.inc"
#undef STD
};

// Mnemonics that are refused even when the opcode table knows them. instruction() looks here after
// its table lookup, so a name absent from kOpcodes is reported as unknown instead, and one listed
// here is still counted in the mix.
const char* kNeverUsed[] = {"inc_0", "inc_1", "inc_2", "inc_3", "inc_4", "inc_5", "inc_6", "inc_7", "inc_8", "inc_9",
                            "bxor",  "bnot",  "ldlong", "ldntv", "ldprp", "stprp", "stnpp", "stevent", "ldfld", "stfld",
                            "newarr", "stplng", "stvlng"};

// Only membership matters here, not the order. Some places narrow the set further: slots and
// procedure arguments refuse v, and a method result refuses l.
const std::string kTypeLetters = "vecmildspbfnt";

// One non-property member line of a class or struct. `type` is the letter that load and store
// suffixes are compared with, `tname` the declared type name; `array` holds the count that ends
// the line, or -1 when the line ends in `new`.
struct Field {
    char type;
    std::string tname, name;
    int array;
};
// Classes and structs share this record and one index space: `base` is an index into classes_, or
// -1 for none. The base is looked up before the heir is stored, so a base always has the smaller
// index and a walk up the chain must end.
struct Class {
    std::string name;
    int base = -1;
    // `internal` is set by a nonzero number after the base name. Such classes are the ones a
    // kind-2 operand may name; they have no usable field offsets and are not asked for a
    // constructor.
    bool is_struct = false, internal = false;
    std::vector<Field> fields;
    // Collected while members are read but resolved in link(), because an accessor may be a method
    // whose header only appears in a later [SOURCE].
    std::vector<std::pair<std::string, std::string>> accessors;  // property name, accessor name
    std::set<std::string> method_names;                           // short names
};
// What a method header said, kept for link() and the counts. `slots` has one letter per slot, so
// `ip` means slot 0 is an int and slot 1 a pointer; parameters are part of it, hence `params` may
// not exceed its length.
struct Method {
    std::string name;
    int params = 0;
    std::string slots;
    int line = 0;
};

// Parses the text in one pass and resolves forward references afterwards. Call split() first,
// run() only if it returned true, then check_shape() and print_stats() as wanted. Use one object
// per text: tables and counters accumulate and are not reset. Faults are collected instead of
// stopping the parse, so one run can report many.
class Checker {
public:
    // In order of detection, not of line number, since link() adds its findings last. The
    // self-test relies on this order when it looks at the first error; an empty vector means the
    // text passed.
    std::vector<std::string> errors;

    void fail(int line, const std::string& what) {
        if (errors.size() < 40) errors.push_back("line " + std::to_string(line + 1) + ": " + what);
        else if (errors.size() == 40) errors.push_back("...");
    }

    // Splits the text into lines; the text must be lines ending in CR LF,
    // then one NUL.
    bool split(const std::string& text) {
        // The length 3 has to be given explicitly, or the string would end before its NUL. The
        // size test comes first because `text.size() - 3` would wrap on a shorter text.
        if (text.size() < 3 || text.compare(text.size() - 3, 3, std::string("\r\n\0", 3)) != 0) {
            fail(0, "the text does not end in CR LF NUL");
            return false;
        }
        // `end` is the index of the final NUL, so the loop covers the lines but not the
        // terminator. The smallest accepted text, CR LF NUL, gives one empty line.
        size_t at = 0, end = text.size() - 1;
        while (at < end) {
            size_t cr = text.find('\r', at);
            // The search stops at the first CR, so a CR inside a line is caught here too: the byte
            // after it is not LF.
            if (cr == std::string::npos || cr + 1 >= end + 1 || text[cr + 1] != '\n') {
                fail(static_cast<int>(lines_.size()), "a line does not end in CR LF");
                return false;
            }
            std::string line = text.substr(at, cr - at);
            // Needed because the search above looks for CR only; a lone LF or an early NUL would
            // otherwise end up inside a stored line.
            if (line.find('\n') != std::string::npos || line.find('\0') != std::string::npos) {
                fail(static_cast<int>(lines_.size()), "stray LF or NUL inside a line");
                return false;
            }
            lines_.push_back(line);
            at = cr + 2;
        }
        // Counts the CR LF pairs and the NUL as well, and stays 0 when the split fails.
        bytes_ = static_cast<long>(text.size());
        return true;
    }

    void run() {
        // Each section reader gets the index after its opening marker and returns the index after
        // its closing one. That may lie past the end of the lines for an unclosed section, which
        // simply ends the loop.
        size_t i = 0;
        bool metadata = false;
        while (i < lines_.size()) {
            const std::string& l = lines_[i];
            if (l == "[MANIFEST]") i = manifest(i + 1);
            else if (l == "[METADATA]") {
                // The second block is reported but still read, into the same tables as the first.
                if (metadata) fail(static_cast<int>(i), "a second [METADATA]");
                metadata = true;
                i = declarations(i + 1);
            } else if (l == "[RESOURCE]") i = resource(i + 1);
            else if (l == "[SOURCE]") {
                // Order matters because instruction() checks field, type and procedure operands at
                // once against the declarations read so far; only references to methods and some
                // to classes wait for link().
                if (!metadata) fail(static_cast<int>(i), "[SOURCE] before [METADATA]");
                i = source(i + 1);
                ++sources_;
            } else {
                fail(static_cast<int>(i), "not a section marker: " + l);
                // Steps over one line only, so a stray line costs one message and the next marker
                // is still found.
                ++i;
            }
        }
        // Must come after the last section, when every method header has been seen.
        link();
    }

    // The figures show what was parsed. `instructions` counts each body line under an accepted
    // method header, even one with an unknown mnemonic, whereas `classes` and `structs` leave out
    // declaration lines with a wrong number of tokens.
    void print_stats(FILE* f) const {
        std::fprintf(f, "units %d\ntypes %d\nclasses %d\nstructs %d\nenums %d\nprocs %d\nresources %d\nsources %d\n", units_,
                     types_, class_lines_, struct_lines_, enums_, procs_, static_cast<int>(resources_.size()), sources_);
        std::fprintf(f, "methods %d\ninstructions %ld\ncallstd %ld\nstd_names %d\nlines %zu\nbytes %ld\n",
                     static_cast<int>(methods_.size()), instructions_, callstd_, static_cast<int>(std_used_.size()),
                     lines_.size(), bytes_);
    }

    // The benchmark package's shape.
    void check_shape(long compressed) {
        auto want = [&](const char* what, long v, long lo, long hi) {
            if (v < lo || v > hi)
                fail(0, std::string(what) + " is " + std::to_string(v) + ", expected " + std::to_string(lo) + ".." + std::to_string(hi));
        };
        want("units", units_, 80, 80);
        want("types", types_, 141, 141);
        want("classes", class_lines_, 281, 281);
        want("structs", struct_lines_, 370, 370);
        want("enums", enums_, 194, 194);
        want("procs", procs_, 458, 458);
        want("cdecl procs", cdecl_, 25, 25);
        want("late procs", late_, 7, 7);
        want("resources", static_cast<long>(resources_.size()), 34, 34);
        want("sources", sources_, 68, 68);
        want("methods", static_cast<long>(methods_.size()), 3038, 3038);
        want("instructions", instructions_, 113000, 114000);
        want("callstd", callstd_, 3000, 3800);
        want("std_names", static_cast<long>(std_used_.size()), 208, 208);
        want("lines", static_cast<long>(lines_.size()), 123000, 125500);
        want("bytes", bytes_, 2500000, 2750000);
        want("font bytes", font_bytes_, 100 * 1024, 400 * 1024);
        // A negative size means the input was plain text and there is no compressed size to judge.
        if (compressed >= 0) want("compressed bytes", compressed, 300000, 1200000);
        // The most frequent instructions are those of a compiled class library.
        std::vector<std::pair<long, std::string>> mix;
        // Count first, name second, so that sorting the pairs orders them by frequency.
        for (const auto& [m, n] : mix_) mix.push_back({n, m});
        // Reverse iterators give descending order; equal counts are then ordered by name, also
        // descending.
        std::sort(mix.rbegin(), mix.rend());
        // Seven places are kept and seven mnemonics are asked for below, so the top must be
        // exactly that set, in whatever order.
        std::set<std::string> top;
        for (size_t k = 0; k < mix.size() && k < 7; ++k) top.insert(mix[k].second);
        for (const char* m : {"ldthis", "ldpptr", "ldint", "ldvptr", "call", "cmp", "callstd"})
            if (!top.count(m)) fail(0, std::string(m) + " is not among the seven most frequent instructions");
        // For these rarer instructions a single occurrence is enough.
        for (const char* m : {"try", "catch", "exc", "delexc", "newobj", "ldglb", "libproc", "ldmtd", "callvirt", "return", "jmp"})
            if (!mix_.count(m)) fail(0, std::string("no ") + m + " instruction");
    }

private:
    std::vector<std::string> lines_;
    long bytes_ = 0;
    int units_ = 0, types_ = 0, class_lines_ = 0, struct_lines_ = 0, enums_ = 0, procs_ = 0, cdecl_ = 0, late_ = 0;
    int sources_ = 0;
    long instructions_ = 0, callstd_ = 0, font_bytes_ = 0;
    std::set<std::string> std_used_;
    std::map<std::string, long> mix_;

    std::vector<Class> classes_;
    // Lookups compare qob::name_hash values, not spellings, so two names with one hash could not
    // be told apart. That is why a taken hash is reported at the declaration; the later class then
    // replaces the earlier one in this map.
    std::map<uint32_t, int> class_by_hash_;
    std::set<std::string> type_names_, enum_names_, unit_names_, proc_names_;
    std::vector<std::string> resources_;
    std::vector<Method> methods_;
    std::map<uint32_t, int> method_by_hash_;
    std::set<std::string> virtual_names_;  // every short method name
    // An operand that may name something defined further down. Its line is kept so that link() can
    // still point at the instruction.
    struct Ref {
        int line;
        std::string name;
    };
    std::vector<Ref> method_refs_, class_refs_, throw_refs_, callvirt_refs_;

    // Keeps empty pieces: two spaces in a row yield an empty token, which makes the token counts
    // of the callers fail. The result has at least one element even for an empty line, so callers
    // may read t[0] unchecked.
    static std::vector<std::string> tokens(const std::string& l, char sep = ' ') {
        std::vector<std::string> v;
        size_t at = 0;
        for (;;) {
            size_t e = l.find(sep, at);
            v.push_back(l.substr(at, e == std::string::npos ? std::string::npos : e - at));
            if (e == std::string::npos) break;
            at = e + 1;
        }
        return v;
    }
    static bool is_int(const std::string& s) {
        // On an empty string s[0] is the terminating NUL, so k stays 0 and the next test returns
        // false. A lone `-` is refused the same way: k is 1 and so is the size.
        size_t k = s[0] == '-' ? 1 : 0;
        if (k >= s.size()) return false;
        for (; k < s.size(); ++k)
            if (s[k] < '0' || s[k] > '9') return false;
        return true;
    }
    // Accepts printable ASCII except space, dot and comma. The dot is left out because it
    // separates the parts of operands and the name from the attributes of a method header.
    static bool is_name(const std::string& s) {
        if (s.empty()) return false;
        for (char c : s)
            if (c == ' ' || c == '.' || c == ',' || static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
        return true;
    }
    // Returns an index into classes_ or -1. While declarations are being read it finds only
    // earlier ones, which is how a base or a `new` struct is made to come first.
    int find_class(const std::string& n) const {
        auto it = class_by_hash_.find(qob::name_hash(n.c_str()));
        return it == class_by_hash_.end() ? -1 : it->second;
    }
    // The class itself first, then its bases up to the root; a negative index gives an empty list.
    std::vector<int> chain(int c) const {
        std::vector<int> v;
        for (; c >= 0; c = classes_[c].base) v.push_back(c);
        return v;
    }

    size_t manifest(size_t i) {
        // Keys are gathered so that missing ones can be named after the loop. Other keys are
        // allowed, and a malformed line does not count as providing its key.
        std::set<std::string> keys;
        for (; i < lines_.size() && lines_[i] != "[/MANIFEST]"; ++i) {
            const std::string& l = lines_[i];
            size_t sp = l.find(' ');
            // The length test leaves room for two separate quotes, so that one quote cannot serve
            // as both. With `project:name ""` the space is at 12 and the size is 15, exactly the
            // minimum sp + 3.
            if (sp == std::string::npos || l.size() < sp + 3 || l[sp + 1] != '"' || l.back() != '"') {
                fail(static_cast<int>(i), "manifest line is not key \"value\"");
                continue;
            }
            keys.insert(l.substr(0, sp));
            // The value is what stands between the quotes: in `project:name "t"`, of size 16 with
            // the space at 12, its length is 16 - 12 - 3 = 1.
            if (l.substr(0, sp) == "project:date" && l.substr(sp + 2, l.size() - sp - 3) != "2024-07-07T19:04:44.940+03:00")
                fail(static_cast<int>(i), "unexpected project:date");
        }
        for (const char* k : {"project:name", "project:title", "project:company", "project:version", "project:date"})
            if (!keys.count(k)) fail(static_cast<int>(i), std::string("manifest lacks ") + k);
        return i + 1;
    }

    // ---- [METADATA] ----
    size_t declarations(size_t i) {
        // The state says what an otherwise unrecognised line means: a member of the current class
        // or struct, a value of the current enumeration, or a fault. Keyword lines set it anew, so
        // no closing line is needed for a declaration.
        enum { None, InClass, InEnum } state = None;
        int cur = -1;
        for (; i < lines_.size() && lines_[i] != "[/METADATA]"; ++i) {
            const int ln = static_cast<int>(i);
            std::vector<std::string> t = tokens(lines_[i]);
            const std::string& k = t[0];
            if (k == "unit") {
                if (t.size() != 2) fail(ln, "unit line needs a name");
                else if (!unit_names_.insert(t[1]).second) fail(ln, "unit declared twice: " + t[1]);
                ++units_;
                state = None;
            } else if (k == "type") {
                // A type may be its own origin, as in `type i int int System`; otherwise the
                // fourth token has to be a type name already read.
                if (t.size() != 5 || t[1].size() != 1 || kTypeLetters.find(t[1][0]) == std::string::npos) fail(ln, "bad type line");
                else if (t[2] != t[3] && !type_names_.count(t[3])) fail(ln, "alias of an undeclared type: " + t[3]);
                if (t.size() > 2) type_names_.insert(t[2]);
                unit_mention(ln, t.back());
                ++types_;
                state = None;
            } else if (k == "class" || k == "struct") {
                bool is_struct = k == "struct";
                // A struct line lacks the internal flag and so has one token fewer. When the count
                // is wrong the class is not stored and the state is cleared, so its member lines
                // are reported too instead of landing in the previous class.
                if (t.size() != (is_struct ? 4u : 5u)) {
                    fail(ln, k + " line has the wrong number of tokens");
                    state = None;
                    continue;
                }
                Class c;
                c.name = t[1];
                c.is_struct = is_struct;
                c.internal = !is_struct && std::atoi(t[3].c_str()) != 0;
                // class_lines_ is still 0 only for the first class line; structs before it do not
                // matter.
                if (!is_struct && class_lines_ == 0 && (c.name != "object" || t[2] != "[none]"))
                    fail(ln, "the first class is not 'object [none]'");
                // A bracketed word such as `[none]` stands for no base, and `object` is treated as
                // the root whatever its line says. Both keep base at -1.
                if (t[2][0] != '[' && c.name != "object") {
                    c.base = find_class(t[2]);
                    if (c.base < 0) fail(ln, "base not declared before: " + t[2]);
                    else if (classes_[c.base].is_struct != is_struct) fail(ln, "a class and a struct mixed as base");
                }
                uint32_t h = qob::name_hash(c.name.c_str());
                if (class_by_hash_.count(h)) fail(ln, "class name hash already taken: " + c.name);
                if (type_names_.count(c.name) || enum_names_.count(c.name)) fail(ln, "class name is also a type: " + c.name);
                class_by_hash_[h] = static_cast<int>(classes_.size());
                classes_.push_back(c);
                // An index instead of a pointer, because a later push_back may move the elements
                // of classes_.
                cur = static_cast<int>(classes_.size()) - 1;
                unit_mention(ln, t.back());
                (is_struct ? struct_lines_ : class_lines_)++;
                state = InClass;
            } else if (k == "enum") {
                if (t.size() != 4 || t[2].size() != 1 || kTypeLetters.find(t[2][0]) == std::string::npos) fail(ln, "bad enum line");
                if (t.size() > 1 && !enum_names_.insert(t[1]).second) fail(ln, "enumeration declared twice: " + t[1]);
                unit_mention(ln, t.back());
                ++enums_;
                state = InEnum;
            } else if (k == "proc") {
                proc(ln, t);
                state = None;
            } else if (state == InClass) {
                member(ln, t, classes_[cur]);
            } else if (state == InEnum) {
                if (t.size() != 2 || !is_int(t[1])) fail(ln, "bad enumeration value line");
            } else {
                fail(ln, "line outside any declaration: " + lines_[i]);
            }
        }
        // The records every package needs.
        int obj = find_class("object"), global = find_class("Global"), ex = find_class("Exception");
        // The position counts here as well as the presence: FClassInfo has to be the first field
        // read for `object`. The size test guards the access to fields[0].
        if (obj < 0 || classes_[obj].fields.empty() || classes_[obj].fields[0].name != "FClassInfo" || classes_[obj].fields[0].type != 'p')
            fail(static_cast<int>(i), "object does not start with the pointer field FClassInfo");
        if (find_class("CClass") < 0) fail(static_cast<int>(i), "no class CClass");
        // Global must be a struct; has_field() is reached only when the record exists, so its
        // index is valid.
        if (global < 0 || !classes_[global].is_struct) fail(static_cast<int>(i), "no struct Global");
        else if (!has_field(global, "System", 'p')) fail(static_cast<int>(i), "Global has no pointer field System");
        if (ex < 0) fail(static_cast<int>(i), "no class Exception");
        else
            for (const char* f : {"FMessage", "FStackTrace", "FExceptionClass"})
                if (!has_field(ex, f, 's')) fail(static_cast<int>(i), std::string("Exception lacks the string field ") + f);
        return i + 1;
    }

    // Searches the class's own fields only and needs a valid index; name and type letter both have
    // to match.
    bool has_field(int c, const std::string& name, char type) const {
        for (const Field& f : classes_[c].fields)
            if (f.name == name && f.type == type) return true;
        return false;
    }

    // Units have to be introduced before the declarations that mention them, since only names read
    // so far are known.
    void unit_mention(int ln, const std::string& unit) {
        if (!unit_names_.count(unit)) fail(ln, "unit not declared by a unit line: " + unit);
    }

    // Two layouts, told apart by the first token: 1 is a property with eight tokens, anything else
    // a field with six. The token count is checked before the tokens are indexed, and a line that
    // fails it is dropped.
    void member(int ln, const std::vector<std::string>& t, Class& c) {
        bool prop = t[0] == "1";
        if (t.size() != (prop ? 8u : 6u)) {
            fail(ln, "member line has the wrong number of tokens");
            return;
        }
        if (t[2].size() != 1 || kTypeLetters.find(t[2][0]) == std::string::npos) fail(ln, "bad type letter");
        if (!is_int(t[1]) || std::atoi(t[1].c_str()) < 0 || std::atoi(t[1].c_str()) > 3) fail(ln, "bad access");
        if (prop) {
            // Tokens 5 and 6 are the accessors, with `0` for none. In `1 0 i int Count FCount
            // set_Count n` both FCount and set_Count are noted under the property Count.
            for (int k : {5, 6})
                if (t[k] != "0") c.accessors.push_back({t[4], t[k]});
            if (t[7] != "n" && !is_int(t[7])) fail(ln, "bad property default");
            return;
        }
        Field f{t[2][0], t[3], t[4], 0};
        for (const Field& g : c.fields)
            if (g.name == f.name) fail(ln, "field declared twice: " + f.name);
        // For `new` the type name has to be a struct already declared. Otherwise the last token is
        // a count without a sign, 0 for the plain fields of the sample.
        if (t[5] == "new") {
            f.array = -1;
            int s = find_class(t[3]);
            if (s < 0 || !classes_[s].is_struct) fail(ln, "'new' field names no struct declared before: " + t[3]);
        } else if (is_int(t[5]) && t[5][0] != '-') {
            f.array = std::atoi(t[5].c_str());
        } else {
            fail(ln, "field line ends neither in a count nor in 'new'");
        }
        c.fields.push_back(f);
    }

    // With `late` as fifth token the line has seven tokens and the library moves from index 4 to
    // 5; the calling convention is last in both forms. Without that token only six are accepted.
    void proc(int ln, const std::vector<std::string>& t) {
        ++procs_;
        bool late = t.size() == 7 && t[4] == "late";
        if (t.size() != (late ? 7u : 6u)) {
            fail(ln, "proc line has the wrong number of tokens");
            return;
        }
        if (!proc_names_.insert(t[1]).second) fail(ln, "procedure declared twice: " + t[1]);
        if (t[2].size() != 1 || kTypeLetters.find(t[2][0]) == std::string::npos) fail(ln, "bad return letter");
        // A lone `n` skips this check, as in the sample's GetTickCount, which takes no arguments.
        // Any other text is read as one letter per argument.
        if (t[3] != "n")
            for (char a : t[3])
                if (kTypeLetters.find(a) == std::string::npos || a == 'v') fail(ln, "bad argument letter in " + t[3]);
        const std::string& lib = t[late ? 5 : 4];
        // The size test asks for at least one character before `.dll` and keeps the subtraction
        // from wrapping.
        if (lib.size() < 5 || lib.compare(lib.size() - 4, 4, ".dll") != 0) fail(ln, "library is not a .dll: " + lib);
        const std::string& conv = t.back();
        if (conv != "stdcall" && conv != "cdecl") fail(ln, "convention is neither stdcall nor cdecl");
        // Adds the comparison as 0 or 1.
        cdecl_ += conv == "cdecl";
        late_ += late;
        if (!late && lib != "msvcrt.dll" && t[1].back() == 'W') fail(ln, "wide name written with its W: " + t[1]);
    }

    // ---- [RESOURCE] ----
    size_t resource(size_t i) {
        // True when fewer than two lines are left, so name and data cannot both be there.
        // Returning the line count ends the walk in run().
        if (i + 2 >= lines_.size() + 1) {
            fail(static_cast<int>(i), "resource block cut short");
            return lines_.size();
        }
        const std::string& name = lines_[i];
        const std::string& data = i + 1 < lines_.size() ? lines_[i + 1] : std::string();
        if (name.empty()) fail(static_cast<int>(i), "resource without a name");
        if (data.size() % 2) fail(static_cast<int>(i + 1), "odd number of hex digits");
        for (char c : data)
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
                fail(static_cast<int>(i + 1), "resource data is not upper-case hex");
                break;
            }
        if (i + 2 >= lines_.size() || lines_[i + 2] != "[/RESOURCE]") fail(static_cast<int>(i + 2), "resource not closed by [/RESOURCE]");
        resources_.push_back(name);
        // Compares hex digits, not bytes: the three bytes of a UTF-8 byte-order mark are the six
        // digits EFBBBF. Data shorter than the pattern simply does not match.
        auto starts = [&](const char* hex) { return data.compare(0, std::strlen(hex), hex) == 0; };
        // The extension with its dot, or an empty string for a name without a dot, which then
        // matches none of the format checks.
        std::string ext = name.substr(name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
        bool bom = starts("EFBBBF");
        if (ext == ".xml" && !bom) fail(static_cast<int>(i + 1), name + " does not start with the UTF-8 byte-order mark");
        // colors.json is the one .json resource that may come without the mark.
        if (ext == ".json" && name != "colors.json" && !bom) fail(static_cast<int>(i + 1), name + " does not start with the UTF-8 byte-order mark");
        if (ext == ".png" && !starts("89504E470D0A1A0A")) fail(static_cast<int>(i + 1), name + " is not a PNG");
        if (ext == ".ttf") {
            if (!starts("00010000")) fail(static_cast<int>(i + 1), name + " is not a TrueType font");
            // Two hex digits make one byte, so 2048 digits add 1024. The sum over the fonts is
            // judged in check_shape().
            font_bytes_ += static_cast<long>(data.size() / 2);
        }
        // Skips name, data and closing line even if the last was wrong, so one damaged block does
        // not make the reader start again inside it.
        return i + 3;
    }

    // ---- [SOURCE] ----
    struct Open {
        // Stays -1 until header() accepts the line; close() and source() use it to tell whether a
        // method is open.
        int header = -1;
        std::string slots;
        int params = 0;
        // Targets are kept until the method ends, because a forward jump can be judged only when
        // the number of instructions is known.
        std::vector<std::pair<int, int>> jumps;  // line, target
        int count = 0;
        int try_depth = 0;
        std::string last;
    };

    size_t source(size_t i) {
        // The method being read. It is replaced at each header, so its slots, jumps and try depth
        // never leak into the next method.
        Open m;
        for (; i < lines_.size() && lines_[i] != "[/SOURCE]"; ++i) {
            const int ln = static_cast<int>(i);
            const std::string& l = lines_[i];
            if (l.rfind("method ", 0) == 0) {
                // The previous method ends where the next begins, so it has to be judged before
                // its record is overwritten. On the first header close() returns at once.
                close(m);
                m = Open();
                header(ln, l.substr(7), m);
                continue;
            }
            // Also reached after a header that was refused, since header() then leaves m.header at
            // -1; the body of such a method is reported and not counted.
            if (m.header < 0) {
                fail(ln, "instruction before the first method header");
                continue;
            }
            ++instructions_;
            ++m.count;
            instruction(ln, l, m);
        }
        if (i >= lines_.size()) fail(static_cast<int>(i), "[SOURCE] not closed");
        // The last method has no header after it to trigger its checks.
        close(m);
        return i + 1;
    }

    void header(int ln, const std::string& rest, Open& m) {
        size_t dot = rest.find('.');
        if (dot == std::string::npos) {
            fail(ln, "method header without attributes");
            return;
        }
        // The first dot ends the name; the attribute text after it starts at index 0 of `a`, and
        // the fixed offsets below count from there.
        std::string name = rest.substr(0, dot), a = rest.substr(dot + 1);
        if (!is_name(name)) fail(ln, "bad method name: " + name);
        // [a:D][m:D][p:HH][r:L][v:S]
        bool form = a.size() >= 25 && a.compare(0, 3, "[a:") == 0 && a.compare(4, 4, "][m:") == 0 && a.compare(9, 4, "][p:") == 0 &&
                    a.compare(15, 4, "][r:") == 0 && a.compare(20, 4, "][v:") == 0 && a.back() == ']' && std::isdigit(static_cast<unsigned char>(a[3])) &&
                    std::isdigit(static_cast<unsigned char>(a[8])) && std::isxdigit(static_cast<unsigned char>(a[13])) && std::isxdigit(static_cast<unsigned char>(a[14]));
        if (!form) {
            fail(ln, "attribute text not of the form [a:D][m:D][p:HH][r:L][v:...]: " + a);
            return;
        }
        Method md;
        md.name = name;
        md.line = ln;
        // Two hexadecimal digits at 13 and 14, already checked by the form test: `04` is 4, `10`
        // would be 16 and is refused below.
        md.params = static_cast<int>(std::strtol(a.substr(13, 2).c_str(), nullptr, 16));
        // The slots run from index 24 to just before the closing bracket. For WinMain's
        // `[a:0][m:0][p:04][r:i][v:pppi]` the size is 29, so 29 - 25 = 4 letters are taken; size
        // 25 gives no slots.
        md.slots = a.substr(24, a.size() - 25);
        if (a[3] > '3') fail(ln, "access out of range");
        // The form test has already made this a decimal digit, so comparing characters is enough.
        if (a[8] > '2') fail(ln, "modifier out of range");
        if (kTypeLetters.find(a[19]) == std::string::npos || a[19] == 'l') fail(ln, "bad result letter");
        for (char c : md.slots)
            if (kTypeLetters.find(c) == std::string::npos || c == 'v') fail(ln, "bad slot letter");
        if (md.slots.size() > 32) fail(ln, "more than 32 slots");
        // Parameters take up slots, so there cannot be more of them than slots.
        if (md.params > 8 || md.params > static_cast<int>(md.slots.size())) fail(ln, "parameter count out of range");
        uint32_t h = qob::name_hash(name.c_str());
        if (method_by_hash_.count(h)) fail(ln, "method name hash already taken: " + name);
        method_by_hash_[h] = static_cast<int>(methods_.size());
        // `CItem::set_Count` gives the class CItem and the short name set_Count. The class set
        // serves property accessors, the global one callvirt. A name without `::`, such as
        // WinMain, belongs to no class.
        size_t cc = name.find("::");
        if (cc != std::string::npos) {
            int c = find_class(name.substr(0, cc));
            if (c < 0) fail(ln, "method of an undeclared class: " + name);
            else classes_[c].method_names.insert(name.substr(cc + 2));
            virtual_names_.insert(name.substr(cc + 2));
        }
        methods_.push_back(md);
        // Only now is the method open; every earlier return leaves it closed. The faults found in
        // between are reported without giving up the method, so its body is still checked.
        m.header = ln;
        m.slots = md.slots;
        m.params = md.params;
        // Compared as text, so access, modifier, result and all four slots are fixed.
        if (name == "WinMain" && a != "[a:0][m:0][p:04][r:i][v:pppi]") fail(ln, "WinMain has another signature");
    }

    void close(Open& m) {
        if (m.header < 0) return;
        // Judged by the last body line alone; an empty method has no last mnemonic and fails as
        // well. Jump targets are then checked as 1-based instruction numbers. The sample's
        // CItem::CItem has 14 instructions: `cmp 13` hits the second `stvint 0`, while 15 lies
        // outside and so does 0, the header.
        if (m.last != "ret") fail(m.header, "method does not end with ret");
        if (m.try_depth != 0) fail(m.header, "try without catch");
        for (const auto& [line, target] : m.jumps)
            if (target < 1 || target > m.count) fail(line, "jump target " + std::to_string(target) + " outside the method (1.." + std::to_string(m.count) + ")");
    }

    static const OpcodeInfo* opcode(const std::string& mnem) {
        // Yields null for a mnemonic the table does not have, which the caller must test before
        // reading the kind.
        for (const OpcodeInfo& op : kOpcodes)
            if (mnem == op.mnemonic) return &op;
        return nullptr;
    }

    static char suffix_letter(const std::string& mnem, size_t from) {
        // The rest of the mnemonic from `from` on has to match an entry exactly: `stvint` from 3
        // is `int`, so i. Without a match the result is 0, which the callers take as no demand on
        // the type.
        static const std::pair<const char*, char> map[] = {{"int", 'i'}, {"lng", 'l'}, {"ntv", 'n'}, {"ptr", 'p'}, {"chr", 'c'}, {"byt", 'e'},
                                                           {"shrt", 'm'}, {"dbl", 'd'}, {"flt", 'f'}, {"bln", 'b'}, {"str", 's'}, {"mtd", 't'}};
        std::string s = mnem.substr(from);
        for (const auto& [name, letter] : map)
            if (s == name) return letter;
        return 0;
    }

    static bool valid_utf8(const std::string& s) {
        for (size_t k = 0; k < s.size();) {
            unsigned char c = static_cast<unsigned char>(s[k]);
            // The number of continuation bytes that the lead byte announces, or -1 for a byte that
            // cannot start a sequence. 0xC3 announces one, 0xE2 two.
            int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
            // The sequence has to end inside the string, otherwise the loop below would read past
            // it. For a plain ASCII byte n is 0 and the added 1 makes the test pass.
            if (n < 0 || k + n >= s.size() + (n == 0 ? 1 : 0)) return false;
            for (int j = 1; j <= n; ++j)
                if ((static_cast<unsigned char>(s[k + j]) & 0xC0) != 0x80) return false;
            k += n + 1;
        }
        return true;
    }

    // `letter` is the type the slot must have, or 0 to accept any type. The number is checked
    // against the method's slots first, so the indexing at the end is in range.
    void slot_operand(int ln, const std::string& mnem, const std::string& arg, const Open& m, char letter) {
        if (!is_int(arg)) {
            fail(ln, mnem + " needs a slot number");
            return;
        }
        int n = std::atoi(arg.c_str());
        if (n < 0 || n >= static_cast<int>(m.slots.size())) {
            fail(ln, mnem + " " + arg + ": the method has " + std::to_string(m.slots.size()) + " slots");
            return;
        }
        if (letter && m.slots[n] != letter) fail(ln, mnem + " " + arg + ": slot is of type " + m.slots[n]);
    }

    void instruction(int ln, const std::string& l, Open& m) {
        // Only the first space separates, so an ldstr literal keeps the spaces inside it.
        size_t sp = l.find(' ');
        std::string mnem = l.substr(0, sp), arg = sp == std::string::npos ? std::string() : l.substr(sp + 1);
        bool has_arg = sp != std::string::npos;
        // Set before any check, so close() sees the true last line even when it is faulty.
        m.last = mnem;
        const OpcodeInfo* op = opcode(mnem);
        // `method` is refused by name because header lines never get here; source() takes them out
        // beforehand.
        if (!op || mnem == "method") {
            fail(ln, "unknown mnemonic: " + mnem);
            return;
        }
        // Unknown mnemonics do not reach this line, so the mix can add up to less than
        // instructions_.
        mix_[mnem]++;
        for (const char* n : kNeverUsed)
            if (mnem == n) fail(ln, "instruction the class library never uses: " + mnem);
        // Reports a missing or empty operand and returns whether there is one, so a case can stop
        // before it parses an empty string.
        auto need_arg = [&]() {
            if (!has_arg || arg.empty()) fail(ln, mnem + " needs an operand");
            return has_arg && !arg.empty();
        };
        // The kind comes from the opcode table and fixes the form of the operand. What can be
        // checked against declarations is checked now; names that may come later are queued for
        // link().
        switch (op->kind) {
            case 0:
                if (has_arg) fail(ln, mnem + " takes no operand");
                break;
            case 1:
                if (!need_arg()) break;
                if (!is_name(arg)) fail(ln, "bad method name: " + arg);
                // Queued, since a method may call one whose header has not been read yet.
                method_refs_.push_back({ln, arg});
                break;
            case 2: {
                if (!need_arg()) break;
                std::vector<std::string> p = tokens(arg, '.');
                if (p.size() != 2 || !is_name(p[0]) || !is_name(p[1])) fail(ln, mnem + " wants Class.Member");
                else if (find_class(p[0]) < 0 || !classes_[find_class(p[0])].internal) fail(ln, mnem + " names no native pointer class: " + p[0]);
                break;
            }
            case 3:
                if (mnem == "ldstr") {
                    if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') fail(ln, "ldstr literal is not in quotes");
                    else if (arg.substr(1, arg.size() - 2).find('"') != std::string::npos) fail(ln, "ldstr literal holds a quote");
                    else if (!valid_utf8(arg)) fail(ln, "ldstr literal is not UTF-8");
                } else if (mnem == "lddbl") {
                    char* end = nullptr;
                    // The whole operand has to be consumed, so `1.5x` fails because `end` stops at
                    // the x. The test for empty is separate, as strtod then leaves `end` on the
                    // terminator. A comma is refused whatever the locale allows.
                    std::strtod(arg.c_str(), &end);
                    if (arg.empty() || *end || arg.find(',') != std::string::npos) fail(ln, "bad lddbl literal: " + arg);
                } else if (need_arg()) {
                    // An x as second character selects hexadecimal, as in `0x1F`; otherwise a
                    // decimal number with an optional minus is wanted.
                    bool hex = arg.size() > 2 && arg[1] == 'x';
                    bool ok = hex ? arg.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos : is_int(arg);
                    if (!ok) fail(ln, "bad integer literal: " + arg);
                }
                break;
            case 4:
                if (!need_arg()) break;
                if (!is_name(arg)) fail(ln, "bad name: " + arg);
                if (mnem == "libproc" && !proc_names_.count(arg)) fail(ln, "libproc names no declared procedure: " + arg);
                // The name alone is queued; whether it is a class and not a struct is decided in
                // link().
                if (mnem == "ldcls" || mnem == "newobj" || mnem == "create") class_refs_.push_back({ln, arg});
                if (mnem == "throw") throw_refs_.push_back({ln, arg});
                if (mnem == "callvirt") callvirt_refs_.push_back({ln, arg});
                if (mnem == "ldcnst" && arg != "crlf") fail(ln, "unknown constant " + arg);
                break;
            case 5:
                if (!need_arg()) break;
                if (mnem == "cmp" || mnem == "jmp" || mnem == "cmpjmp" || mnem == "try" || mnem == "catch") {
                    if (!is_int(arg)) fail(ln, mnem + " needs a target number");
                    else m.jumps.push_back({ln, std::atoi(arg.c_str())});
                    // The depth changes only when the mnemonic matches, because the increment
                    // stands after `&&`. In the sample one try raises it to 1 and its catch brings
                    // it back to 0, the value close() demands.
                    if (mnem == "try" && ++m.try_depth > 4) fail(ln, "more than 4 nested try blocks");
                    if (mnem == "catch" && --m.try_depth < 0) fail(ln, "catch without try");
                } else if (mnem.rfind("ldv", 0) == 0 || mnem.rfind("stv", 0) == 0) {
                    slot_operand(ln, mnem, arg, m, suffix_letter(mnem, 3));
                } else if (mnem == "exc") {
                    // The slot of `exc` must be a pointer; the sample uses slot 1 of `ip`.
                    slot_operand(ln, mnem, arg, m, 'p');
                } else {
                    slot_operand(ln, mnem, arg, m, 0);  // ldref, inc, dec
                }
                break;
            case 6: {
                if (!need_arg()) break;
                std::vector<std::string> p = tokens(arg, '.');
                if (p.size() != 2 || !is_name(p[0]) || !is_int(p[1])) fail(ln, mnem + " wants Member.Count");
                break;
            }
            case 7:
                if (need_arg() && !is_int(arg)) fail(ln, mnem + " needs a count");
                break;
            case 9: {
                if (!has_arg) break;  // an empty path is offset 0
                std::vector<std::string> p = tokens(arg, '.');
                int c = p.size() == 2 ? find_class(p[0]) : -1;
                if (c < 0) {
                    fail(ln, mnem + " " + arg + ": no such class");
                    break;
                }
                if (classes_[c].internal) fail(ln, mnem + " " + arg + ": fields of internal classes have no offset");
                const Field* f = nullptr;
                // Bases are not searched: the operand has to name the declaring class. The
                // self-test expects CItem.FClassInfo to be refused although CItem derives from
                // object, which has that field.
                for (const Field& g : classes_[c].fields)
                    if (g.name == p[1]) f = &g;
                if (!f) {
                    fail(ln, mnem + " " + arg + ": not one of the class's own fields");
                    break;
                }
                // Stays 0 when the mnemonic makes no demand on the field type. Otherwise the
                // suffix decides: `stpint` wants i, so it cannot store into a string field. ldpref
                // is exempt; newstr and freestr carry no suffix and want s.
                char want = 0;
                if (mnem.rfind("ldp", 0) == 0 && mnem != "ldpref") want = suffix_letter(mnem, 3);
                if (mnem.rfind("stp", 0) == 0) want = suffix_letter(mnem, 3);
                if (mnem == "newstr" || mnem == "freestr") want = 's';
                if (want && f->type != want) fail(ln, mnem + " " + arg + ": the field is of type " + f->type);
                break;
            }
            case 10:
                if (!need_arg()) break;
                if (find_class(arg) < 0 && !type_names_.count(arg)) fail(ln, mnem + " names no class, struct or type: " + arg);
                break;
            case 11: {
                if (!need_arg()) break;
                std::vector<std::string> p = tokens(arg, '.');
                if (p.size() != 4 || !is_int(p[0]) || !is_int(p[1]) || p[2].size() != 1) fail(ln, "bad callcvirt descriptor: " + arg);
                break;
            }
            case 12: {
                if (!need_arg()) break;
                bool known = false;
                for (const char* n : kStdNames) known |= arg == n;
                if (!known) fail(ln, "not a std function of the catalogue: " + arg);
                // Counts each callstd that has an operand, while the set below keeps distinct
                // names for the std_names figure.
                ++callstd_;
                std_used_.insert(arg);
                break;
            }
            // Reports a kind that the table has but this switch does not, so a new kind in the
            // table shows up here instead of passing unchecked.
            default: fail(ln, "operand kind " + std::to_string(op->kind) + " is not provided for");
        }
    }

    // ---- after everything was read ----
    void link() {
        for (size_t c = 0; c < classes_.size(); ++c) {
            const Class& k = classes_[c];
            // Structs and internal classes need no constructor, and their property accessors are
            // not resolved either.
            if (k.is_struct || k.internal) continue;
            // A constructor is the method named after its class, such as `CItem::CItem`.
            if (!method_by_hash_.count(qob::name_hash((k.name + "::" + k.name).c_str())))
                fail(0, "class without constructor: " + k.name);
            // Property accessors name a field or a method of the class chain.
            for (const auto& [prop, acc] : k.accessors) {
                bool found = false;
                // An inherited field or method is good enough, so the whole chain is searched.
                for (int a : chain(static_cast<int>(c))) {
                    for (const Field& f : classes_[a].fields) found |= f.name == acc;
                    found |= classes_[a].method_names.count(acc) > 0;
                }
                if (!found) fail(0, k.name + "." + prop + ": accessor names nothing: " + acc);
            }
        }
        // Calls to undefined methods are counted and not listed, because a small share is
        // tolerated.
        int missing = 0;
        for (const Ref& r : method_refs_)
            if (!method_by_hash_.count(qob::name_hash(r.name.c_str()))) ++missing;
        // Integer division: 250 references allow 2 misses, and below 100 references a single miss
        // fails.
        if (missing > static_cast<int>(method_refs_.size()) / 100)
            fail(0, std::to_string(missing) + " call operands name no method");
        for (const Ref& r : class_refs_) {
            int c = find_class(r.name);
            if (c < 0 || classes_[c].is_struct) fail(r.line, "names no declared class: " + r.name);
        }
        // If there is no Exception this is -1, which no chain contains, so every throw is then
        // reported.
        int ex = find_class("Exception");
        for (const Ref& r : throw_refs_) {
            int c = find_class(r.name);
            bool derived = false;
            // The chain begins with the class itself, so throwing Exception is accepted. An
            // unknown class gives an empty list and therefore fails.
            for (int a : c >= 0 ? chain(c) : std::vector<int>{}) derived |= a == ex;
            if (!derived) fail(r.line, "throw of a class that is not an Exception: " + r.name);
        }
        for (const Ref& r : callvirt_refs_)
            if (!virtual_names_.count(r.name)) fail(r.line, "callvirt of a name no method has: " + r.name);
        if (!method_by_hash_.count(qob::name_hash("WinMain"))) fail(0, "no WinMain");
        for (const Method& md : methods_) {
            const std::string& n = md.name;
            for (const char* suffix : {"_Initialize", "_Finalize"}) {
                // The position where the suffix would start, or npos for a shorter name, which
                // avoids a wrap. `System_Initialize` leaves `System`, which has to be a declared
                // unit.
                size_t k = n.size() >= std::strlen(suffix) ? n.size() - std::strlen(suffix) : std::string::npos;
                if (k != std::string::npos && n.compare(k, std::string::npos, suffix) == 0 && !unit_names_.count(n.substr(0, k)))
                    fail(md.line, "initialiser of an unknown unit: " + n);
            }
        }
    }
};

bool read_file(const char* path, std::string& out) {
    // Binary mode, because text mode on Windows would turn CR LF into LF and alter compressed
    // bytes.
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

// Inflates a package: the first two bytes stand for the zlib header.
bool inflate_package(std::string z, std::string& text, std::string& err) {
    if (z.size() < 6) {
        err = "too short for a package";
        return false;
    }
    // The two bytes are overwritten because inflateInit expects a zlib header, whose value as a
    // big-endian number must be a multiple of 31: 0x789C is 30876 = 31 * 996. `z` is passed by
    // value, so the caller's bytes stay as they were.
    z[0] = static_cast<char>(0x78);
    z[1] = static_cast<char>(0x9C);
    z_stream s{};
    if (inflateInit(&s) != Z_OK) {
        err = "inflateInit failed";
        return false;
    }
    s.next_in = reinterpret_cast<Bytef*>(&z[0]);
    // The whole input is offered at once, so only the output side needs refilling in the loop.
    s.avail_in = static_cast<uInt>(z.size());
    char buf[1 << 16];
    int rc;
    // Each round hands out a fresh buffer and appends only what was produced. If the input runs
    // out early, inflate stops making progress and returns an error, so a truncated file ends the
    // loop.
    do {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        text.append(buf, sizeof buf - s.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&s);
    // Only a stream that reached its end, with the checksum matched, counts as success; `text` may
    // already hold a part of the output in the other cases.
    if (rc != Z_STREAM_END) {
        err = std::string("inflate failed: ") + (s.msg ? s.msg : std::to_string(rc));
        return false;
    }
    return true;
}

// ---- The checker's own test: samples with one fault each ----
// A small valid package; each case below changes one line of it.
const char* kSample =
    "[MANIFEST]\r\nproject:name \"t\"\r\nproject:title \"T\"\r\nproject:company \"C\"\r\nproject:version \"1\"\r\n"
    "project:date \"2024-07-07T19:04:44.940+03:00\"\r\n[/MANIFEST]\r\n"
    "[METADATA]\r\nunit System\r\ntype i int int System\r\ntype p pointer pointer System\r\ntype s string string System\r\n"
    "class object [none] 0 System\r\n0 2 p CClass FClassInfo 0\r\n"
    "class CClass object 0 System\r\n0 1 i int size 0\r\n"
    "class Exception object 0 System\r\n0 1 s string FMessage 0\r\n0 1 s string FStackTrace 0\r\n0 1 s string FExceptionClass 0\r\n"
    "class PInt object 1 System\r\n"
    "struct tagPOINT [none] System\r\n0 1 i int x 0\r\n0 1 i int y 0\r\n"
    "class CItem object 0 System\r\n0 2 i int FCount 0\r\n0 2 p tagPOINT FPos new\r\n1 0 i int Count FCount set_Count n\r\n"
    "struct Global [none] System\r\n0 1 p pointer System 0\r\n"
    "proc GetTickCount i n kernel32.dll stdcall\r\n[/METADATA]\r\n"
    "[RESOURCE]\r\nx.png\r\n89504E470D0A1A0A00\r\n[/RESOURCE]\r\n"
    "[SOURCE]\r\n"
    "method object::object.[a:1][m:0][p:00][r:v][v:]\r\nret\r\n"
    "method CClass::CClass.[a:1][m:0][p:00][r:v][v:]\r\nret\r\n"
    "method Exception::Exception.[a:1][m:0][p:01][r:v][v:s]\r\nldvstr 0\r\nldthis\r\nstpstr Exception.FMessage\r\nret\r\n"
    "method CItem::CItem.[a:1][m:0][p:00][r:v][v:ip]\r\nldint 0\r\nstvint 0\r\ntry 6\r\nldthis\r\ncatch 8\r\nexc 1\r\ndelexc\r\n"
    "ldvint 0\r\nldint 3\r\nblt\r\ncmp 13\r\nlibproc GetTickCount\r\nstvint 0\r\nret\r\n"
    "method CItem::set_Count.[a:2][m:0][p:01][r:v][v:i]\r\nldvint 0\r\nldthis\r\nstpint CItem.FCount\r\nldthis\r\ncall CItem::CItem\r\n"
    "callstd Length\r\nret\r\n"
    "method WinMain.[a:0][m:0][p:04][r:i][v:pppi]\r\nldint 0\r\nreturn\r\nret\r\n"
    "[/SOURCE]\r\n";

int self_test() {
    struct Case {
        const char* what;
        const char* from;  // a line of the sample ("" for none)
        const char* to;    // its replacement
        const char* error; // part of the expected first error ("" for a valid text)
    };
    // `from` is replaced at its first occurrence only, so some entries take in the next line to
    // reach the right place: `stvint 0` occurs twice, but only the second is followed by `ret`. A
    // change to the sample can therefore shift what a case tests.
    const Case cases[] = {
        {"the sample itself is valid", "", "", ""},
        {"field of another class", "stpint CItem.FCount", "stpint CClass.FCount", "not one of the class's own fields"},
        {"field of a base class through the derived one", "stpstr Exception.FMessage", "stpstr CItem.FClassInfo", "own fields"},
        {"suffix and field type differ", "stpint CItem.FCount", "stpptr CItem.FCount", "the field is of type i"},
        {"slot out of range", "stvint 0\r\nret", "stvint 2\r\nret", "the method has 2 slots"},
        {"slot of another type", "ldvint 0\r\nldint 3", "ldvptr 0\r\nldint 3", "slot is of type i"},
        {"jump past the last instruction", "cmp 13", "cmp 15", "outside the method"},
        {"jump to the header", "try 6", "try 0", "outside the method"},
        {"method without ret", "callstd Length\r\nret", "callstd Length\r\nreturn", "does not end with ret"},
        {"try without catch", "catch 8", "jmp 8", "try without catch"},
        {"unknown std function", "callstd Length", "callstd length", "not a std function"},
        {"undeclared procedure", "libproc GetTickCount", "libproc GetTickCountX", "no declared procedure"},
        {"missing constructor", "method CItem::CItem.", "method CItem::Init.", "class without constructor: CItem"},
        {"base declared later", "class CClass object 0 System", "class CClass CItem 0 System", "base not declared before"},
        {"'new' of an undeclared struct", "0 2 p tagPOINT FPos new", "0 2 p tagRECT FPos new", "names no struct"},
        {"accessor that names nothing", "FCount set_Count n", "FCount set_Size n", "accessor names nothing"},
        {"bad attribute text", "[a:2][m:0][p:01][r:v][v:i]", "[a:2][m:0][p:1][r:v][v:i]", "attribute text"},
        {"quote inside a literal", "ldint 0\r\nreturn", "ldstr \"a\"b\"\r\nreturn", "holds a quote"},
        {"unused instruction", "ldint 3", "ldlong 3", "never uses"},
        {"newobj of an undeclared class", "ldthis\r\ncatch", "newobj CThing\r\ncatch", "no declared class"},
    };
    int failures = 0;
    for (const Case& c : cases) {
        std::string text = std::string(kSample);
        if (*c.from) {
            size_t at = text.find(c.from);
            // A case whose text is no longer in the sample counts as failed, so it cannot turn
            // into a test of the unchanged sample.
            if (at == std::string::npos) {
                std::printf("FAIL %s: the sample has no '%s'\n", c.what, c.from);
                ++failures;
                continue;
            }
            text.replace(at, std::strlen(c.from), c.to);
        }
        // The sample is a C string, so its terminating NUL is not part of the std::string; split()
        // requires one.
        text += '\0';
        Checker k;
        if (k.split(text)) k.run();
        // Only the first error is compared. One change can cause several: renaming CItem's
        // constructor also leaves a call without a target, but the missing constructor is reported
        // earlier.
        std::string first = k.errors.empty() ? "" : k.errors.front();
        bool ok = *c.error ? first.find(c.error) != std::string::npos : k.errors.empty();
        if (!ok) {
            std::printf("FAIL %s: expected %s, got '%s'\n", c.what, *c.error ? c.error : "no error", first.c_str());
            ++failures;
        }
    }
    std::printf("%d of %zu checker cases passed\n", static_cast<int>(std::size(cases)) - failures, std::size(cases));
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool shape = false, text_input = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes effect as soon as it is met; arguments after it are not looked at.
        if (a == "--self-test") return self_test();
        if (a == "--shape") shape = true;
        else if (a == "--text") text_input = true;
        else if (!path && a[0] != '-') path = argv[i];
        else {
            std::fprintf(stderr, "usage: genpkg_check [--shape] [--text] FILE | --self-test\n");
            return 2;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: genpkg_check [--shape] [--text] FILE | --self-test\n");
        return 2;
    }
    std::string raw, text, err;
    // The exit status is 2 for bad usage or an unreadable file, 1 for a package that cannot be
    // inflated or has faults, and 0 when no fault was found.
    if (!read_file(path, raw)) {
        std::fprintf(stderr, "genpkg_check: cannot read %s\n", path);
        return 2;
    }
    if (text_input) text = raw;
    else if (!inflate_package(raw, text, err)) {
        std::fprintf(stderr, "genpkg_check: %s: %s\n", path, err.c_str());
        return 1;
    }
    Checker k;
    // When the split fails the parse is skipped, but the shape check and the statistics still run
    // on what little is there.
    if (k.split(text)) k.run();
    // Has to come after run(), which fills the counters, and before the errors are printed, since
    // it adds to them.
    if (shape) k.check_shape(text_input ? -1 : static_cast<long>(raw.size()));
    k.print_stats(stdout);
    if (!text_input) std::printf("compressed %zu\n", raw.size());
    // Errors go to stderr and the statistics to stdout, so the latter can be redirected and
    // compared on their own.
    for (const std::string& e : k.errors) std::fprintf(stderr, "genpkg_check: %s\n", e.c_str());
    return k.errors.empty() ? 0 : 1;
}
