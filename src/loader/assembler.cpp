/*
 * Each source line fills the blank Instruction waiting at the end of the chain: the mnemonic
 * selects an operand kind, read_operand parses the rest of the line, and a new blank is appended
 * only when the line parsed well. A method header starts a body whose instructions and jumps are
 * collected until the next header or the end of the section links them. Calls are collected across
 * sections, so second_pass must run after the last one, when the method table is full. An error is
 * reported and reading goes on with the next line, so one load can report several.
 */
#include "loader/assembler.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/name_hash.h"
#include "loader/linker.h"
#include "loader/metadata.h"
#include "loader/name_index.h"
#include "loader/opcodes.h"
#include "loader/package.h"
#include "loader/package_reader.h"

namespace qob {

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x..." as hexadecimal, otherwise a signed decimal; 64-bit, wrapping.
int64_t parse_literal64(const char* t) {
    // Accumulated unsigned, so that overflow wraps by definition: sixteen F digits give the bit
    // pattern of -1.
    uint64_t v = 0;
    if (t[0] && t[1] == 'x') {
        for (const char* p = t + 2; hexval(*p) >= 0; ++p) v = v * 16 + static_cast<uint64_t>(hexval(*p));
        return static_cast<int64_t>(v);
    }
    bool neg = *t == '-';
    if (*t == '-' || *t == '+') ++t;
    for (; *t >= '0' && *t <= '9'; ++t) v = v * 10 + static_cast<uint64_t>(*t - '0');
    // Negating while still unsigned lets the lowest value through: for -9223372036854775808, v is
    // 2^63, and 0 - v wraps to the same bits.
    return static_cast<int64_t>(neg ? 0 - v : v);
}

// Whether a literal token is all number: "0x" and hexadecimal digits, or an
// optional sign and decimal digits. Anything after the number is ignored by
// the reading above, which the tools point out.
bool whole_integer(const char* t) {
    if (t[0] && t[1] == 'x') {
        if (!t[2]) return false;
        for (const char* p = t + 2; *p; ++p)
            if (hexval(*p) < 0) return false;
        return true;
    }
    if (*t == '-' || *t == '+') ++t;
    if (!*t) return false;
    for (; *t; ++t)
        if (*t < '0' || *t > '9') return false;
    return true;
}

// Returns 0 for a name outside the table. read_operand takes that as "unknown type", so no entry
// may have size 0.
int32_t base_type_size(const char* n) {
    static const struct {
        const char* name;
        int32_t size;
    } kSizes[] = {{"pointer", 4}, {"int", 4},  {"string", 4}, {"native", 4}, {"float", 4},  {"void", 4},  {"bool", 1},
                  {"byte", 1},    {"short", 2}, {"char", 2},   {"double", 8}, {"long", 8},  {"method", 8}};
    for (const auto& s : kSizes)
        if (same_name(s.name, n)) return s.size;
    return 0;
}

}  // namespace

// assemble_section writes into assembly.last without testing it, so the waiting instruction has to
// exist before the first section. A chain that is already there is continued, not replaced.
Assembler::Assembler(Package& pkg) : rt_(pkg) {
    if (!rt_.assembly.last) {
        rt_.assembly.first = rt_.assembly.last = rt_.assembly.new_instruction();
    }
}

void Assembler::error(const char* what, const char* detail) {
    rt_.report(kLoadingError, ReportLevel::ends_load, line_, "%s <%s> at line %d", what, detail ? detail : "", line_ + 1);
}

void Assembler::note(const char* what, const char* token) {
    rt_.report(kLoadingError, ReportLevel::note, line_, "%s <%s>", what, token);
}

// Traced on "[a:1][m:0][p:02][r:i][v:iis]": length 28, access 1, modifier 0, params 0 * 16 + 2 =
// 2, ret 'i', slot_count 28 - 25 = 3. The shortest valid text, without slots, has 25 characters,
// and testing that first keeps the fixed indexes in range. The outputs are written only on
// success, and slots points into the text without a terminator of its own, so callers must go by
// slot_count.
bool Assembler::parse_attributes(const char* s, int& access, int& modifier, int& params, int& ret,
                                 const char*& slots, int& slot_count) {
    size_t n = name_length(s);
    auto at = [s](size_t i, const char* what) {
        for (; *what; ++i, ++what)
            if (s[i] != *what) return false;
        return true;
    };
    if (n < 25 || !at(0, "[a:") || !at(4, "][m:") || !at(9, "][p:") || !at(15, "][r:") || !at(20, "][v:") ||
        s[n - 1] != ']')
        return false;
    if (s[3] < '0' || s[3] > '9' || s[8] < '0' || s[8] > '9') return false;
    int h1 = hexval(s[13]), h0 = hexval(s[14]);
    if (h1 < 0 || h0 < 0) return false;
    char r = s[19];
    if (r < 'a' || r > 'z') return false;
    for (size_t i = 24; i + 1 < n; ++i)
        if (s[i] < 'a' || s[i] > 'z') return false;
    access = s[3] - '0';
    modifier = s[8] - '0';
    params = h1 * 16 + h0;
    ret = r;
    slots = s + 24;
    slot_count = static_cast<int>(n - 25);
    return true;
}

// The null test is needed besides the hash test because assemble_section clears only the pointer
// and leaves the old hash behind. A failed lookup is not remembered, so it is repeated the next
// time.
ClassDef* Assembler::find_class(uint32_t hash) {
    if (!last_class_ || hash != last_class_hash_) {
        ClassDef* c = rt_.find_class(hash);
        if (!c) return nullptr;
        last_class_ = c;
        last_class_hash_ = hash;
    }
    return last_class_;
}

// method_ is cleared first and set again only at the very end. After a rejected header it stays
// null, so the lines below are reported as outside a method and no slot check uses the previous
// method's types.
void Assembler::begin_method(Instruction* header, const char* attrs) {
    int access, modifier, params, ret, count;
    const char* slots;
    method_ = nullptr;
    if (!parse_attributes(attrs, access, modifier, params, ret, slots, count)) {
        error("Malformed method header", header->name);
        return;
    }
    if (count > 32) {
        error("More than 32 slots in method", header->name);
        return;
    }
    // With the limit above, this also keeps params at 32 or less, although two hexadecimal digits
    // could say 255.
    if (params > count) {
        error("More parameters than slots in method", header->name);
        return;
    }
    auto* m = rt_.arena.make<MethodDef>();
    m->type = static_cast<uint8_t>(ret);
    m->access = static_cast<uint8_t>(access);
    m->modifier = static_cast<uint8_t>(modifier);
    m->var_counts = static_cast<uint8_t>(count);
    m->var_types = copy_name(rt_.arena, slots, static_cast<size_t>(count));
    m->name = header->name;
    m->hash = name_hash(m->name);
    m->line = header;
    // Header and record point at each other: the header leads to the method's description, and
    // m->line is the instruction that second_pass makes calls point to.
    header->ptr = m;
    header->op.l = params;
    header->name2 = nullptr;
    // The hash must be set by now, because add_method indexes the method under it.
    rt_.assembly.add_method(m);
    const char* colon = m->name;
    while (*colon && *colon != ':') ++colon;
    // For "Foo::bar" the colon is at index 3, so "Foo" is hashed to find the class and "bar", two
    // characters on, gives the short name's hash; "Foo:bar" skips just one. A name without a
    // colon, or with an unknown class, is entered in the assembly's table only.
    if (*colon) {
        size_t n = static_cast<size_t>(colon - m->name);
        if (n > 127) n = 127;
        if (ClassDef* c = find_class(name_hash(m->name, n))) {
            const char* shortname = colon + (colon[1] == ':' ? 2 : 1);
            m->name_hash = name_hash(shortname);
            if (!c->methods) c->methods = CPointerList::create();
            c->methods->add(m);
        }
    }
    method_ = m;
}

// The caller must have checked that method_ is set. The range test has to return early, since the
// slot indexes var_types below.
void Assembler::check_slot(Instruction* in) {
    int slot = slot_operand(in->opcode, in->op.i);
    if (slot < 0 || slot >= method_->var_counts) {
        error("Slot out of range in", method_->name);
        return;
    }
    // A string slot holds a pointer to its own RtString: only string loads and
    // stores may treat it as one, and they only such a slot.
    if (slot_use(in->opcode) == use_string && method_->var_types[slot] != tc_string) error("String access to a non-string slot in", method_->name);
}

// Every false return has already been reported, so the caller just drops the line. Tokens left
// over after a true return are rejected by assemble_section.
bool Assembler::read_operand(PackageReader& r, Instruction* in, int kind) {
    Arena& a = rt_.arena;
    auto need = [&]() {
        if (r.line_ended || r.text_ended) {
            error("Missing operand for", opcode_info(in->opcode)->mnemonic);
            return false;
        }
        r.read();
        return true;
    };
    switch (kind) {
        case kind_none: return true;
        case kind_method:
        case kind_hashed_name:
            if (!need()) return false;
            in->name = copy_name(a, r.token, r.token_len);
            if (kind == kind_hashed_name) in->op.u = name_hash(in->name, r.token_len);
            return true;
        case kind_two_names:
            if (!need()) return false;
            in->name = copy_name(a, r.token, r.token_len);
            if (!need()) return false;
            in->name2 = copy_name(a, r.token, r.token_len);
            return true;
        case kind_literal:
            if (in->opcode == op_ldntv) return true;
            // need() fails here because the line is over; it is called for its error report.
            if (r.line_ended) return need();
            if (in->opcode == op_ldstr) {
                // Quoted reading applies to this one token and is switched off before any return,
                // or the next lines would be read as literals too.
                r.quoted = true;
                r.read();
                r.quoted = false;
                if (r.bad_literal) {
                    error("Malformed string literal in", method_ ? method_->name : "");
                    return false;
                }
                auto* s = a.make<RtString>();
                size_t n = r.empty_quote ? 0 : name_length(r.token);
                // The first call only counts, the second writes. A two-byte "é" counts as one
                // unit, so two units (4 bytes) are allocated for it and its terminator, and len is
                // 1.
                size_t units = utf8_to_utf16(r.token, n, nullptr);
                if (units) {
                    s->data = static_cast<char16_t*>(a.alloc((units + 1) * sizeof(char16_t), 2));
                    utf8_to_utf16(r.token, n, s->data);
                    s->data[units] = 0;
                    s->len = s->mlen = static_cast<int32_t>(units);
                }
                in->ptr = s;
                return true;
            }
            if (in->opcode == op_lddbl) {
                // The dot must not split the token, so that 1.5 reaches strtod whole.
                r.split_dot = false;
                r.read();
                r.split_dot = true;
                char* end = nullptr;
                in->op.d = std::strtod(r.token, &end);
                if (rt_.want_notes && (end == r.token || *end)) note("Not a decimal number, read as far as it is one:", r.token);
                return true;
            }
            r.read();
            in->op.l = parse_literal64(r.token);
            if (rt_.want_notes && !whole_integer(r.token)) note("Not a decimal or 0x hexadecimal integer, read as far as it is one:", r.token);
            if (in->opcode == op_ldint) {
                // Signed and unsigned 32-bit spellings are both accepted: 0xFFFFFFFF reads as
                // 4294967295, passes without a note and is stored as -1. 0x1FFFFFFFF fits neither
                // range, so it is noted, and is also stored as -1.
                if (in->op.l != static_cast<int32_t>(in->op.l) && in->op.l != static_cast<uint32_t>(in->op.l))
                    note("Wider than 32 bits; only the low 32 bits are kept:", r.token);
                in->op.l = static_cast<int32_t>(in->op.l);
            }
            return true;
        case kind_int:
        case kind_count:
            if (!need()) return false;
            in->op.l = parse_decimal(r.token);
            if (rt_.want_notes && (!whole_integer(r.token) || r.token[1] == 'x')) note("Not a decimal integer, read as far as it is one:", r.token);
            // The nine opcodes from op_inc_0 on must be consecutive: operand 3 turns op_inc into
            // op_inc_0 + 3.
            if (in->opcode == op_inc && in->op.i >= 0 && in->op.i <= 8) in->opcode = op_inc_0 + in->op.i;
            return true;
        case kind_name_number: {
            if (!need()) return false;
            size_t n = name_length(r.token);
            auto* w = static_cast<char16_t*>(a.alloc((n + 1) * sizeof(char16_t), 2));
            // Each byte becomes one unit, with no UTF-8 decoding. The unsigned cast keeps 0xE9 as
            // 0x00E9, where a signed char would give 0xFFE9.
            for (size_t i = 0; i < n; ++i) w[i] = static_cast<unsigned char>(r.token[i]);
            w[n] = 0;
            in->ptr = w;
            in->name = copy_name(a, r.token, n);
            if (!need()) return false;
            in->op.l = parse_decimal(r.token);
            return true;
        }
        case kind_field: {
            if (r.line_ended) return true;   // no operand: offset 0
            r.read();
            // Used again in the error texts after the next read, so the reader must leave earlier
            // tokens in place. The hash is taken now because token_len changes with that read.
            const char* cls_name = r.token;
            uint32_t cls_hash = name_hash(r.token, r.token_len);
            if (!need()) return false;
            ClassDef* c = find_class(cls_hash);
            MemberDef* f = c ? own_field(c, r.token) : nullptr;
            if (!f) {
                std::string what = std::string(cls_name) + "." + r.token;
                error(c ? "Undefined field" : "Undefined class in field operand", what.c_str());
                return false;
            }
            // The offset is stored in the instruction for good, so a class must be laid out before
            // code naming its fields is assembled.
            if (f->address < 0) {
                std::string what = std::string(cls_name) + "." + r.token;
                error("Field of a class without layout", what.c_str());
                return false;
            }
            in->op.l = f->address;
            return true;
        }
        case kind_size: {
            if (!need()) return false;
            ClassDef* c = find_class(name_hash(r.token));
            // A class wins over a base type of the same name, and a class of size 0 is accepted
            // without a note.
            in->op.l = c ? c->size : base_type_size(r.token);
            if (!c && in->op.l == 0) note("Neither a class, a struct nor a base type; its size is 0:", r.token);
            return true;
        }
        case kind_com_call: {
            if (r.line_ended) return true;
            const char* parts[4];
            r.read();
            parts[0] = r.token;
            for (int i = 1; i < 4; ++i) {
                if (!need()) return false;
                parts[i] = r.token;
            }
            // The fourth token has one letter per argument, with "n" meaning none: "ii" gives argc
            // 2, "n" gives 0. The count is stored in eight bits, hence the limit of 255.
            const char* args = same_name(parts[3], "n") ? "" : parts[3];
            size_t argc = name_length(args);
            if (argc > 255) {
                error("Too many arguments in", "callcvirt");
                return false;
            }
            in->op.com.slot = parse_decimal(parts[0]);
            in->op.com.convention = static_cast<int16_t>(parse_decimal(parts[1]));
            in->op.com.ret = static_cast<uint8_t>(parts[2][0]);
            in->op.com.argc = static_cast<uint8_t>(argc);
            in->name2 = copy_name(a, args, argc);
            return true;
        }
        case kind_std: {
            if (!need()) return false;
            StdLookup e = rt_.find_std ? rt_.find_std(name_hash(r.token)) : StdLookup{};
            in->ptr = e.handler;
            if (!in->ptr) in->name = copy_name(a, r.token, name_length(r.token));   // kept for the run-time error
            if (!e.known) note("Std function not in the catalogue (the call fails when it runs):", r.token);
            // The handler's form that reads its first string where it lies,
            // and its number of arguments, for the interpreter's combined
            // ldvstr/ldstr ... callstd: the form in the low word, the count
            // in the high one.
            if (in->ptr && e.source && e.source_args > 0)
                in->op.l = static_cast<int64_t>((static_cast<uint64_t>(e.source_args) << 32) |
                                                reinterpret_cast<uintptr_t>(e.source));
            return true;
        }
        default: return true;
    }
}

// At the top of each round as.last is blank: a good line has appended a fresh instruction, a
// failed one was wiped, and an unknown mnemonic never touched it.
bool Assembler::assemble_section(PackageReader& r) {
    r.set_source_mode();
    last_class_ = nullptr;   // declarations may have changed since an earlier section
    Assembly& as = rt_.assembly;
    while (true) {
        r.read();
        if (r.overrun) return false;
        // When the token ended its line, the reader has already counted that line, so one is taken
        // off to name the line the token stood on.
        line_ = r.line_count - (r.line_ended ? 1 : 0);
        if (r.token[0] == '[' && std::strcmp(r.token, "[/SOURCE]") == 0) {
            finish_method();
            // The waiting instruction stays in the chain with opcode 0, and a following section
            // fills it, which keeps the chain unbroken across sections.
            as.last->opcode = 0;
            if (!r.line_ended) r.skip_line();
            return true;
        }
        const OpcodeInfo* op = find_opcode(r.token, r.token_len);
        if (!op) {
            error("Unknown instruction", r.token);
            if (!r.line_ended) r.skip_line();
            if (r.text_ended) return false;
            continue;
        }
        Instruction* in = as.last;
        in->opcode = op->number;
        in->name = in->name2 = nullptr;
        in->line = r.line_count;
        bool ok = read_operand(r, in, op->kind);
        if (ok && !r.line_ended && !r.text_ended) {
            error("Unexpected text after the operand of", op->mnemonic);
            ok = false;
        }
        if (!r.line_ended) r.skip_line();
        if (ok) {
            if (in->opcode == op_method) {
                // The previous method's jumps must be linked before this header is pushed below,
                // where it has to become body_[0].
                finish_method();
                begin_method(in, in->name2);
            } else if (!method_) {
                error("Instruction outside a method", op->mnemonic);
            }
            // Taken from the instruction and not from op, because read_operand may have replaced
            // op_inc by one of its short forms.
            uint16_t props = opcode_props(in->opcode);
            if (method_ && (props & kSlotProperties)) {
                if (props & p_slot_implied) in->op.l = slot_operand(in->opcode, 0);
                check_slot(in);
            }
            if (op->kind == kind_method) {
                // Hashed now, while the name is at hand, for the second pass.
                calls_.push_back({in, in->name ? name_hash(in->name) : 0});
            } else if (props & p_linked) {
                as.linked_operands.push_back(in);
            }
            // Collecting starts at a header, so body_[0] is always one, and jump numbers count
            // only the lines that were assembled.
            if (in->opcode == op_method || !body_.empty()) {
                if (props & p_jump) jumps_.push_back(in);
                body_.push_back(in);
            }
            Instruction* next = as.new_instruction();
            in->next = next;
            as.last = next;
            ++as.instruction_count;
        } else {
            // The same instruction serves the next line, so nothing of the half-read operand may
            // remain.
            std::memset(in, 0, sizeof *in);
        }
        if (r.text_ended) return false;
    }
}

// A jump's number is a position counted from the header. In a header plus five instructions, 5 is
// the last one and 6 is an error, while 0 or less leads to the header itself. The number is copied
// out before the target is stored in op, and clearing the lists ensures that no jump is linked
// twice.
void Assembler::finish_method() {
    for (Instruction* in : jumps_) {
        int64_t n = in->op.l;
        if (n <= 0) {
            in->op.target = body_[0];
        } else if (n < static_cast<int64_t>(body_.size())) {
            in->op.target = body_[static_cast<size_t>(n)];
        } else {
            auto* m = method_of(body_[0]);
            // Reported with the jump's own line, since line_ has moved on to the end of the method
            // by now.
            rt_.report(kLoadingError, ReportLevel::ends_load, in->line, "Jump target %lld outside method <%s>",
                       static_cast<long long>(n), m ? m->name : "");
            in->op.target = nullptr;
        }
    }
    body_.clear();
    jumps_.clear();
}

void Assembler::second_pass() {
    // Links the last method of a section that never closed; otherwise the lists are already empty
    // and this does nothing.
    finish_method();
    for (const Call& c : calls_) {
        MethodDef* m = c.in->name ? rt_.assembly.find_method(c.hash) : nullptr;
        // A call may come before its method in the text, which is why it is linked only now. An
        // unknown name leaves the target null without a report here.
        c.in->op.target = m ? m->line : nullptr;
    }
}

}  // namespace qob
