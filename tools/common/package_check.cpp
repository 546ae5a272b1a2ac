/*
 * Walks a package's sections in text order and turns what it finds into diagnostics and totals.
 * check_package() builds a Checker for one pass: [METADATA] lines fill facts_.decl, then source()
 * splits [SOURCE] lines into mnemonic and operand, and instruction() judges the operand by its
 * kind. Questions a single line cannot settle are postponed: jump targets until end_method(), when
 * the method's length is known, and calls, class references and sizes until finish(), when the
 * sections have been read. Field and proc operands are looked up at once, so they depend on the
 * metadata coming first. An error does not stop the pass.
 */
#include "package_check.h"

#include <climits>
#include <cstdint>
#include <set>

#include "core/name_hash.h"
#include "loader/opcodes.h"
#include "type_codes.h"

namespace qob::tools {

bool is_jump_opcode(int n) { return is_jump(n); }

static bool is_slot_opcode(int n) { return has_slot(n); }

static std::string q(std::string_view s) { return "'" + std::string(s) + "'"; }

static bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A name operand: one token that the loader's reader does not split.
static bool plain_name(std::string_view s) {
    if (s.empty()) return false;
    // The cast matters where char is signed: a byte of 0x80 or above would then be negative,
    // compare below 0x20 and make a non-ASCII name fail as if it held a control character.
    for (char c : s)
        if (c == '.' || c == ',' || c == ' ' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// Keeps empty parts, so callers can test the part count first and then each part: "A.B" gives two
// parts, "A..B" three with an empty middle one, and an empty text gives one empty part. The parts
// are views into s and own nothing.
static std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // The loop runs one step past the last character so that the end of the text closes the final
    // part just as a dot would.
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == '.') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

static bool decimal_text(std::string_view t) {
    // [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
    size_t i = 0, n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++int_digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++frac_digits;
    }
    // One digit on either side of the point is enough, so "5.", ".5" and "5" pass while "." and
    // "+" do not.
    if (int_digits + frac_digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Whatever is left over makes the text invalid: "1.5f" stops at the 'f' with i = 3 and n = 4.
    return i == n;
}

// Members of the native pointer classes, by instruction; anything else does
// nothing at run time.
struct PointerMembers {
    const char* cls;
    // In these three lists a space stands before and after each word, because has_word() searches
    // for the word with its spaces. An empty list means the class offers nothing for that
    // instruction. Keep the outer spaces when adding a member.
    const char* callreal;
    const char* ldnpp;
    const char* stnpp;
};
static const PointerMembers kPointerMembers[] = {
    {"PInt", " Free Write Read ", "", ""},          {"PPointer", " Free Write Read ", "", ""},
    {"PDouble", " Free Write Read ", "", ""},       {"PFloat", " Free Write Read ", "", ""},
    {"PBool", " Free Write Read ", "", ""},         {"PShort", " Free Write Read ", "", ""},
    {"PLong", " Free Write Read ", "", ""},         {"PByte", " Free Write Read URead ", " uvalue ", " uvalue "},
    {"PChar", " Free Write Read ", " str Length ", ""},
    {"PAnsiChar", " Free Write Read Decode ", " str Length ", ""},
    {"PString", " Free c_str Write Read ", " Length ", ""},
    {"PAnsiString", " Free c_str Write Read ", "", ""},
    {"PCharArray", "", "", ""},                     {"PAnsiCharArray", "", "", ""},
    {"PAnsiCharArrayUTF8", "", "", ""},
};

// Matches whole words only. In " Free Write Read URead " the search for " Read " cannot hit the
// tail of "URead", since the character before that "Read" is a 'U' and not a space.
static bool has_word(const char* list, std::string_view word) {
    std::string w = " " + std::string(word) + " ";
    return std::string_view(list).find(w) != std::string_view::npos;
}

namespace {

// One instruction of the method being read. Its position in Method::insns is what jump targets are
// measured against, and the operand is a view into the package text, so that text must outlive it.
struct Insn {
    size_t line;
    // 0 marks a line whose mnemonic could not be determined. It holds the line's place in the
    // count, and end_method() draws no conclusion from it when it is the last one.
    int opcode;
    std::string_view operand;
};

struct Method {
    // Stays false when the header did not parse. The instructions are still collected and checked,
    // but the slot checks are skipped because the slot list cannot be relied on.
    bool valid = false;
    size_t line = 0;
    MethodHeader header;
    std::vector<Insn> insns;
};

class Checker {
public:
    Checker(const std::vector<std::string_view>& lines, Diagnostics& diag, PackageFacts& facts)
        : lines_(lines), diag_(diag), facts_(facts) {}

    // Runs once per Checker. The sections are visited in the order they stand in the text, and
    // finish() comes last because it compares queued names with methods and classes that may be
    // defined later than their use.
    void run() {
        facts_.sections = find_sections(lines_, &diag_);
        bool have_manifest = false, have_metadata = false;
        std::map<std::string, size_t> resource_names;
        for (const Section& s : facts_.sections) {
            switch (s.kind) {
                case SectionKind::manifest:
                    if (have_manifest) diag_.error(s.open, "a second [MANIFEST] section");
                    have_manifest = true;
                    for (size_t i = s.open + 1; i < s.close; ++i) manifest_line(i);
                    break;
                case SectionKind::metadata:
                    if (have_metadata)
                        diag_.error(s.open, "a second [METADATA] section (a package has one; qobasm merges units' "
                                            "declarations into it)");
                    have_metadata = true;
                    // Diagnostics carry the index into lines_, so the declaration reader gets i
                    // along with the text. The layout step follows the loop because it works on
                    // the complete set of declarations.
                    for (size_t i = s.open + 1; i < s.close; ++i) facts_.decl.read_line(lines_[i], i, diag_);
                    facts_.decl.lay_out(diag_);
                    break;
                case SectionKind::resource: {
                    ++facts_.resources;
                    // An unterminated block is still in the section list and may lack its name or
                    // data line, so both must exist before they are read. The closing line is not
                    // needed here.
                    if (s.open + 2 < lines_.size()) {
                        std::string name(lines_[s.open + 1]);
                        if (resource_names.count(name))
                            diag_.warning(s.open + 1, "resource " + q(name) + " is declared twice; lookups find the first");
                        // emplace() leaves an existing entry alone, so the map keeps the first
                        // declaration of a name.
                        resource_names.emplace(name, s.open + 1);
                        resource_data(s.open + 2);
                    }
                    break;
                }
                case SectionKind::source:
                    ++facts_.sources;
                    if (!have_metadata)
                        diag_.error(s.open, "[SOURCE] before [METADATA] (operands name classes and fields that must "
                                            "be declared first)");
                    source(s);
                    break;
            }
        }
        finish();
    }

private:
    // Accepts a key, one space and a quoted value, as in: project:name "Demo". The key ends at the
    // first space, so later spaces belong to the value. A malformed line gets one error and is
    // left; an unfamiliar key is only a warning.
    void manifest_line(size_t i) {
        std::string_view line = lines_[i];
        size_t sp = line.find(' ');
        if (sp == std::string_view::npos || sp == 0) {
            diag_.error(i, "manifest line: expected 'key \"value\"'");
            return;
        }
        std::string_view key = line.substr(0, sp), value = line.substr(sp + 1);
        // The length test comes first because a lone double quote is both front and back of the
        // value and would otherwise pass as an opening and closing pair.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            diag_.error(i, "manifest line: the value must be in double quotes and end the line");
            return;
        }
        if (value.substr(1, value.size() - 2).find('"') != std::string_view::npos) {
            diag_.error(i, "manifest line: the value cannot contain a double quote");
            return;
        }
        static const char* keys[] = {"project:name", "project:title", "project:company", "project:version",
                                     "project:date"};
        bool known = false;
        for (const char* k : keys) known |= key == k;
        if (!known) diag_.warning(i, "manifest key " + q(key) + " is not one the loader reads");
    }

    // Stops at the first bad character, so a damaged line yields one error instead of one per
    // character. The length is tested only when the digits are all good: two digits make a byte,
    // so "0A1" is refused.
    void resource_data(size_t i) {
        std::string_view data = lines_[i];
        for (size_t k = 0; k < data.size(); ++k)
            if (!is_hex(data[k])) {
                diag_.error(i, "resource data: '" + std::string(1, data[k]) + "' at column " + std::to_string(k + 1) +
                                   " is not a hexadecimal digit");
                return;
            }
        if (data.size() % 2) diag_.error(i, "resource data: an odd number of hexadecimal digits");
    }

    // Reads one [SOURCE] section as a run of methods. A header line closes the method before it
    // and opens the next, and the end of the section closes the last one, so a method never
    // continues into another section.
    void source(const Section& s) {
        Method m;
        bool open = false;
        for (size_t i = s.open + 1; i < s.close; ++i) {
            std::string_view line = lines_[i];
            size_t sp = line.find(' ');
            std::string_view mnem = line.substr(0, sp);
            bool has_operand = sp != std::string_view::npos;
            std::string_view operand = has_operand ? line.substr(sp + 1) : std::string_view();
            if (mnem.empty()) {
                diag_.error(i, line.empty() ? "empty line inside [SOURCE]" : "instruction line starts with a space");
                // Bad lines are recorded too. If they were left out, the instruction count would
                // shrink and a correct jump near the end of the method would be reported as going
                // too far.
                if (open) m.insns.push_back({i, 0, {}});
                continue;
            }
            const OpcodeInfo* op = find_opcode(std::string(mnem).c_str());
            if (op && op->number == op_method) {
                if (open) end_method(m);
                m = Method();
                m.line = i;
                // The method counts as open even if its header turns out to be faulty. Otherwise
                // the instructions below it would each be reported as standing before the first
                // header.
                open = true;
                ++facts_.methods;
                std::string err;
                if (!has_operand)
                    diag_.error(i, "method header without a name and attributes");
                else if (!parse_method_header(operand, m.header, err))
                    diag_.error(i, err);
                else
                    m.valid = true;
                if (m.valid) header(m);
                continue;
            }
            ++facts_.instructions;
            if (!open) {
                // There is no continue here: the operand is still checked, with a null method,
                // which switches off the slot check.
                diag_.error(i, "instruction before the first method header of the section");
            }
            if (!op) {
                diag_.error(i, "unknown mnemonic " + q(mnem));
                if (open) m.insns.push_back({i, 0, {}});
                continue;
            }
            if (has_operand && operand.empty()) {
                diag_.error(i, "a space ends the line but no operand follows");
                // From here on the line is treated as if it had no operand, so an instruction that
                // needs one gets that error as well.
                has_operand = false;
            } else if (has_operand && operand[0] == ' ' && op->number != op_ldstr) {
                // Handing such an operand to instruction() would only add a second complaint about
                // the same space. ldstr is let through because literal() makes its own check that
                // the operand starts with a double quote.
                diag_.error(i, "tokens must be separated by single spaces (the loader would read an empty operand)");
                if (open) m.insns.push_back({i, op->number, {}});
                continue;
            }
            instruction(i, *op, has_operand, operand, open ? &m : nullptr);
            if (open) m.insns.push_back({i, op->number, operand});
        }
        if (open) end_method(m);
    }

    // Called for headers that parsed. The name is registered before its form is looked at, so
    // calls to an oddly named method still resolve in finish(). A name without a colon is a plain
    // function and needs no class.
    void header(const Method& m) {
        const std::string& name = m.header.name;
        if (!method_names_.emplace(name, m.line).second)
            diag_.warning(m.line, "method " + q(name) + " is defined twice; lookups by name find the first");
        size_t colon = name.find(':');
        if (colon != std::string::npos) {
            std::string cls = name.substr(0, colon);
            // The first colon must begin "::" and something must follow it: "A:B" fails the
            // comparison and "A::" fails the length test, while "A::B" goes on to the class
            // lookup.
            if (name.compare(colon, 2, "::") != 0 || colon + 2 >= name.size())
                diag_.warning(m.line, "method name " + q(name) + " should have the form Class::Method");
            else if (facts_.decl.find_class(cls) < 0)
                diag_.warning(m.line, "method " + q(name) + ": class " + q(cls) +
                                          " is not declared, so the method belongs to no class");
        }
    }

    // Runs when the next header or the section's end is reached, because a forward jump cannot be
    // judged before the method's length is known. A target equal to the count is accepted: with 5
    // instructions, 5 passes and 6 is an error. Negative targets were reported by instruction().
    void end_method(Method& m) {
        int count = static_cast<int>(m.insns.size());
        for (const Insn& in : m.insns) {
            if (!is_jump_opcode(in.opcode)) continue;
            long long target;
            if (!parse_decimal(in.operand, target)) continue;  // reported already
            if (target > count)
                diag_.error(in.line, "jump target " + std::to_string(target) + " is beyond the method's last "
                                     "instruction (" + std::to_string(count) + ")");
        }
        if (count == 0) {
            diag_.warning(m.line, "method " + q(m.header.name) + " has no instructions");
        } else {
            int last = m.insns.back().opcode;
            // Only these four opcodes keep control from running on past the last line. Opcode 0 is
            // let through because that line already has an error of its own.
            if (last != 0 && last != op_ret && last != op_return && last != op_abort && last != op_jmp)
                diag_.warning(m.insns.back().line, "the method does not end with ret, return, abort or jmp; "
                                                   "execution would run into the next method");
        }
    }

    // Checks one operand against the form its kind demands. m is null outside a method. Names
    // whose definitions may come later are queued with their line for finish(); the rest is
    // reported here.
    void instruction(size_t i, const OpcodeInfo& op, bool has_operand, std::string_view operand, Method* m) {
        const int n = op.number;
        std::string mn = op.mnemonic;
        auto need = [&]() {
            if (has_operand) return true;
            diag_.error(i, mn + " needs an operand");
            return false;
        };
        switch (op.kind) {
            case kind_none:
                if (has_operand) diag_.error(i, mn + " takes no operand");
                return;
            case kind_method:
                if (!need()) return;
                if (!plain_name(operand)) {
                    diag_.error(i, mn + ": the method name " + q(operand) + " must not contain '.', ',' or spaces");
                    return;
                }
                calls_.push_back({i, std::string(operand)});
                return;
            case kind_two_names:
            case kind_field: {
                if (op.kind == kind_field && !has_operand) return;  // no operand: offset 0
                if (!need()) return;
                auto parts = split_dots(operand);
                if (parts.size() != 2 || !plain_name(parts[0]) || !plain_name(parts[1])) {
                    diag_.error(i, mn + ": expected " + (op.kind == kind_field ? "Class.Field" : "Name.Name") +
                                       ", found " + q(operand));
                    return;
                }
                // Other instructions with two names get no check beyond the form, since only these
                // three address members of the native pointer classes.
                if (op.kind == kind_field) field_operand(i, mn, parts[0], parts[1]);
                else if (n == op_callreal || n == op_ldnpp || n == op_stnpp) pointer_member(i, n, parts[0], parts[1]);
                return;
            }
            case kind_literal:
                literal(i, n, mn, has_operand, operand);
                return;
            case kind_hashed_name:
                if (!need()) return;
                if (!plain_name(operand)) {
                    diag_.error(i, mn + ": the name " + q(operand) + " must not contain '.', ',' or spaces");
                    return;
                }
                // These four name a class, which finish() looks up. libproc is answered straight
                // away from the declarations read so far.
                if (n == op_ldcls || n == op_newobj || n == op_create || n == op_throw)
                    class_refs_.push_back({i, std::string(operand)});
                else if (n == op_libproc && !facts_.decl.find_proc(operand))
                    diag_.warning(i, "libproc: no proc " + q(operand) + " is declared; the call has no target");
                else if (n == op_ldcnst && operand != "crlf")
                    diag_.warning(i, "ldcnst " + q(operand) + " pushes nothing (only 'crlf' is a constant)");
                return;
            case kind_int:
            case kind_count: {
                if (!need()) return;
                // A leading '@' would fail the number test below anyway; testing it first lets the
                // message say that a label was left in the text.
                if (!operand.empty() && operand[0] == '@') {
                    diag_.error(i, mn + ": unresolved label " + q(operand));
                    return;
                }
                long long v;
                if (!parse_decimal(operand, v) || v < INT32_MIN || v > INT32_MAX) {
                    diag_.error(i, mn + ": the operand must be a decimal integer, found " + q(operand));
                    return;
                }
                if (is_jump_opcode(n)) {
                    if (v < 0) diag_.error(i, mn + ": negative jump target " + std::to_string(v));
                } else if (is_slot_opcode(n)) {
                    // Slot numbers start at 0 and cover parameters and locals together. With slots
                    // "pppi" the size is 4, so 0 to 3 exist and 4 is an error.
                    if (m && m->valid && (v < 0 || v >= static_cast<long long>(m->header.slots.size())))
                        diag_.error(i, mn + ": slot " + std::to_string(v) + " does not exist (the method has " +
                                           std::to_string(m->header.slots.size()) + " slots)");
                } else if (v < 0) {
                    diag_.error(i, mn + ": the count must not be negative");
                }
                return;
            }
            case kind_name_number: {
                if (!need()) return;
                auto parts = split_dots(operand);
                long long v;
                if (parts.size() != 2 || !plain_name(parts[0]) || !parse_decimal(parts[1], v) || v < 0)
                    diag_.error(i, mn + ": expected Name.Count, found " + q(operand));
                return;
            }
            case kind_size: {
                if (!need()) return;
                if (!plain_name(operand)) {
                    diag_.error(i, mn + ": the type name " + q(operand) + " must not contain '.', ',' or spaces");
                    return;
                }
                sizes_.push_back({i, std::string(operand)});
                return;
            }
            case kind_com_call: {
                if (!has_operand) return;
                auto parts = split_dots(operand);
                long long slot, conv;
                // The order of these tests protects the indexing: parts[0] to parts[3] are touched
                // only once there are four parts, and parts[2][0] only once that part is known to
                // hold one character. For 3.2.i.innp the slot is 3, the convention 2, the return
                // code i and the arguments i, n, n and p.
                bool ok = parts.size() == 4 && parse_decimal(parts[0], slot) && slot >= 0 &&
                          parse_decimal(parts[1], conv) && conv >= 0 && conv <= 2 && parts[2].size() == 1 &&
                          is_type_code(parts[2][0]) && !parts[3].empty();
                // A lone "n" means no arguments and skips the loop. Within a longer list, each
                // character must be a type code.
                if (ok && parts[3] != "n")
                    for (char c : parts[3]) ok &= is_type_code(c);
                if (!ok)
                    diag_.error(i, mn + ": expected slot.convention.return.arguments (e.g. 3.2.i.innp; convention "
                                        "0 stdcall, 1 cdecl, 2 thiscall; arguments 'n' for none), found " + q(operand));
                return;
            }
            case kind_std:
                if (!need()) return;
                if (!plain_name(operand)) {
                    diag_.error(i, mn + ": the function name " + q(operand) + " must not contain '.', ',' or spaces");
                    return;
                }
                ++facts_.callstd;
                ++facts_.std_names[std::string(operand)];
                return;
            default:
                diag_.error(i, mn + ": operand kind " + std::to_string(op.kind) + " is not assembled");
                return;
        }
    }

    // Checks the operand of the instructions that push a constant. Each opcode has its own syntax,
    // so the branches return early and only ldint and ldlong reach the integer rules at the end.
    void literal(size_t i, int n, const std::string& mn, bool has_operand, std::string_view operand) {
        if (n == op_ldntv) {
            if (has_operand) diag_.error(i, "ldntv takes no operand");
            return;
        }
        if (!has_operand) {
            diag_.error(i, mn + " needs an operand");
            return;
        }
        if (n == op_ldstr) {
            if (operand.size() < 2 || operand.front() != '"' || operand.back() != '"')
                diag_.error(i, "ldstr: the literal must be in double quotes and end the line");
            else if (operand.substr(1, operand.size() - 2).find('"') != std::string_view::npos)
                diag_.error(i, "ldstr: a literal cannot contain a double quote");
            return;
        }
        if (n == op_lddbl) {
            if (!decimal_text(operand)) diag_.error(i, "lddbl: " + q(operand) + " is not a decimal number");
            return;
        }
        // ldint, ldlong: hexadecimal when the second character is 'x', else decimal.
        if (operand.size() >= 2 && operand[1] == 'x') {
            // The limit of 18 characters is "0x" plus 16 digits, or 64 bits. Text such as "1x5"
            // also lands here because of its second character and is refused for not starting with
            // 0.
            bool ok = operand[0] == '0' && operand.size() > 2 && operand.size() <= 18;
            for (size_t k = 2; ok && k < operand.size(); ++k) ok = is_hex(operand[k]);
            if (!ok) diag_.error(i, mn + ": " + q(operand) + " is not a hexadecimal number (0x and 1 to 16 digits)");
            else if (n == op_ldint && operand.size() > 10)
                diag_.warning(i, "ldint: " + q(operand) + " is wider than 32 bits; only the low 32 bits are kept");
            return;
        }
        long long v;
        if (!parse_decimal(operand, v)) {
            diag_.error(i, mn + ": " + q(operand) + " is not a decimal or 0x hexadecimal integer of 64 bits");
            return;
        }
        // The accepted range joins the signed and unsigned 32-bit ranges, since both fit the same
        // 32 bits: -2147483648 up to 4294967295 pass quietly, and 4294967296 is warned about.
        if (n == op_ldint && (v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)))
            diag_.warning(i, "ldint: " + q(operand) + " does not fit in 32 bits; only the low 32 bits are kept");
    }

    // The class written in the operand must declare the field itself; an inherited field does not
    // count. The base classes are searched only to make the warning more helpful.
    void field_operand(size_t i, const std::string& mn, std::string_view cls, std::string_view field) {
        int c = facts_.decl.find_class(cls);
        if (c < 0) {
            diag_.warning(i, mn + ": class " + q(cls) + " is not declared");
            return;
        }
        if (!facts_.decl.find_own_field(c, field)) {
            const auto& cd = facts_.decl.classes[static_cast<size_t>(c)];
            std::string where;
            // Follows the base indexes upwards until one is negative, which marks a class without
            // a base. The nearest class that declares the field is the one suggested.
            for (int b = cd.base; b >= 0; b = facts_.decl.classes[static_cast<size_t>(b)].base)
                if (facts_.decl.find_own_field(b, field)) {
                    where = " (it is a field of the base " + q(facts_.decl.classes[static_cast<size_t>(b)].name) +
                            "; name that class)";
                    break;
                }
            diag_.warning(i, mn + ": " + q(cls) + " declares no field " + q(field) + where);
        }
    }

    // Picks the class's row, then the word list that belongs to the instruction, so a member can
    // be right for one and wrong for another: PChar has Length for ldnpp but not for callreal.
    // Problems are warnings because such an instruction is still well formed.
    void pointer_member(size_t i, int n, std::string_view cls, std::string_view member) {
        for (const auto& pm : kPointerMembers) {
            if (cls != pm.cls) continue;
            const char* list = n == op_callreal ? pm.callreal : n == op_ldnpp ? pm.ldnpp : pm.stnpp;
            if (!has_word(list, member))
                diag_.warning(i, std::string(n == op_callreal ? "callreal" : n == op_ldnpp ? "ldnpp" : "stnpp") +
                                     ": " + q(cls) + " has no member " + q(member) + " for this instruction; it does nothing");
            return;
        }
        diag_.warning(i, q(cls) + " is not a native pointer class; the instruction does nothing");
    }

    // Settles the queued names after the last section, so a method may be called above its
    // definition or from an earlier [SOURCE] section. Everything here is a warning.
    void finish() {
        for (const auto& [line, name] : calls_)
            if (!method_names_.count(name))
                diag_.warning(line, "no method " + q(name) + " is defined in the package; the call stays unresolved");
        for (const auto& [line, name] : class_refs_)
            if (facts_.decl.find_class(name) < 0) diag_.warning(line, "undefined class " + q(name));
        static const std::set<std::string> base_types = {"pointer", "int",  "string", "native", "float",
                                                         "void",    "bool", "byte",   "short",  "char",
                                                         "double",  "long", "method"};
        for (const auto& [line, name] : sizes_) {
            // Declared classes are tried before the base type names, so a class that shares a base
            // type's name is judged as a class.
            int c = facts_.decl.find_class(name);
            if (c >= 0) {
                if (facts_.decl.classes[static_cast<size_t>(c)].internal)
                    diag_.warning(line, q(name) + " is an internal class; its size is 0");
            } else if (!base_types.count(name)) {
                diag_.warning(line, q(name) + " is neither a class, a struct nor a base type; its size is 0");
            }
        }
        // A constructor is a method named after its class, such as "Shape::Shape" for Shape.
        // Structs and internal classes are exempt.
        for (const auto& c : facts_.decl.classes)
            if (!c.is_struct && !c.internal && !method_names_.count(c.name + "::" + c.name))
                diag_.warning(c.line, "class " + q(c.name) + " has no constructor " + q(c.name + "::" + c.name) +
                                          "; the loader refuses such a package");
    }

    // The three references are borrowed from the caller of check_package() and must outlive the
    // Checker.
    const std::vector<std::string_view>& lines_;
    Diagnostics& diag_;
    PackageFacts& facts_;
    // Maps a method name to the line of its first definition. Only valid headers enter it, so
    // calls to a method with a broken header are reported as unresolved too.
    std::map<std::string, size_t> method_names_;
    // The three queues pair a line index with a copy of the name, in reading order, so finish()
    // can report at the place of use.
    std::vector<std::pair<size_t, std::string>> calls_;
    std::vector<std::pair<size_t, std::string>> class_refs_;
    std::vector<std::pair<size_t, std::string>> sizes_;
};

}  // namespace

// Each call uses a new Checker, so names and queues start empty. The counters in facts are only
// added to, so pass a fresh PackageFacts to get the totals of one package.
void check_package(const std::vector<std::string_view>& lines, Diagnostics& diag, PackageFacts& facts) {
    Checker(lines, diag, facts).run();
}

}  // namespace qob::tools
