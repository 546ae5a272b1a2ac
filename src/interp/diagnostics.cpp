/*
 * Turns the state of a running frame into readable text, either a full report for a failing
 * instruction or just the frame dump. Both end in one routine that lists slots, then the
 * evaluation stack, then the chain of callers, reading live memory by each slot's type letter or
 * each cell's tag. The text is built in a std::u16string first, and the RtString entry points are
 * thin wrappers over that. Nothing here changes the frame or its stack, so a dump can be taken
 * while the script is still running.
 */
#include "interp/diagnostics.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/value.h"
#include "interp/execute.h"
#include "loader/opcodes.h"

namespace qob {

namespace {

const char16_t kRule[] = u"________________________________________________________\r\n";
static_assert(sizeof(kRule) / sizeof(char16_t) == 56 + 2 + 1, "the rule is 56 underscores");

// Each byte is widened through unsigned char, so 0x80 becomes U+0080; a direct cast from a signed
// char would sign-extend it to U+FF80.
void append_ascii(std::u16string& out, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(s[i]));
}
void append_ascii(std::u16string& out, const char* s) {
    if (s) append_ascii(out, s, std::strlen(s));
}

void append_chars(std::u16string& out, const RtString* s) {
    if (s) out.append(s->chars(), static_cast<size_t>(s->len));
}

// Takes the method's header instruction, as current_method holds it, and gives an empty string
// instead of null so callers can print the result unchecked.
const char* method_name(const Instruction* header) {
    if (!header) return "";
    const MethodDef* m = method_of(header);
    return m && m->name ? m->name : "";
}

// Writes the type in parentheses, then the value. Narrow values sit in the first bytes of the
// 8-byte slot, so each case copies just its own width and ignores the rest. Without slot_types the
// letter is 0, which has no value case.
void append_slot(std::u16string& out, CallFrame* f, int n) {
    char letter = f->slot_types ? f->slot_types[n] : 0;
    out += u"(";
    out += type_code_name(static_cast<unsigned char>(letter));
    out += u") ";
    const unsigned char* p = f->slot_addr(n);
    switch (letter) {
        case tc_bool: out += *p ? u"true" : u"false"; break;
        case tc_char: {
            // Printed as the number of the UTF-16 code unit, so a slot holding 'A' shows 65.
            uint16_t v;
            std::memcpy(&v, p, 2);
            out += format_int(v);
            break;
        }
        // Bytes are shown signed: 0xFF prints as -1.
        case tc_byte: out += format_int(static_cast<int8_t>(*p)); break;
        case tc_short: {
            int16_t v;
            std::memcpy(&v, p, 2);
            out += format_int(v);
            break;
        }
        case tc_int:
        case tc_native:
        case tc_pointer: {
            int32_t v;
            std::memcpy(&v, p, 4);
            out += format_int(v);
            break;
        }
        case tc_long: {
            int64_t v;
            std::memcpy(&v, p, 8);
            out += format_int(v);
            break;
        }
        case tc_double: {
            double v;
            std::memcpy(&v, p, 8);
            out += format_double(v, 15);
            break;
        }
        case tc_float: {
            float v;
            std::memcpy(&v, p, 4);
            // Ten digits expose the float's rounding: 0.1f prints as 0.1000000015.
            out += format_double(static_cast<double>(v), 10);
            break;
        }
        case tc_string:
            out += u'"';
            // The slot holds a pointer to the string, and a null one prints as empty quotes.
            append_chars(out, f->string_slot(n));
            out += u'"';
            break;
        default: break;
    }
}

void append_cell(std::u16string& out, const StackValue& c) {
    out += u"(";
    out += type_name(c.tag);
    out += u") ";
    switch (c.tag) {
        case vt_bool: out += c.lo ? u"true" : u"false"; break;
        case vt_pointer:
        case vt_int:
        case vt_idispatch:
        case vt_iunknown: out += format_int(c.as_int()); break;
        case vt_double: out += format_double(c.as_double(), 15); break;
        case vt_long: out += format_int(c.as_long()); break;
        case vt_string:
            out += u'"';
            // Unlike a slot, a cell contains its RtString, so the address passed here cannot be
            // null.
            append_chars(out, &c.str);
            out += u'"';
            break;
        default: break;
    }
}

// The heading gives the frame's full slot_count, while the loop stops at kMaxSlots to stay inside
// the slots array. With with_stack false the stack heading and its count still appear; only the
// cells are left out.
void dump_into(std::u16string& out, CallFrame* f, bool with_stack) {
    const char* name = method_name(f->current_method);
    int params = f->current_method ? param_count(f->current_method) : 0;

    out += u"\r\n{";
    append_ascii(out, name);
    out += u"} Local - {";
    out += format_int(f->slot_count);
    out += u"} item(s);\r\n";
    // Parameters come first and locals restart at zero: with two parameters, slots 0 to 3 print as
    // a:0, a:1, v:0 and v:1.
    for (int n = 0; n < f->slot_count && n < kMaxSlots; ++n) {
        out += n < params ? u"{a:" : u"{v:";
        out += format_int(n < params ? n : n - params);
        out += u"} : ";
        append_slot(out, f, n);
        out += u"\r\n";
    }

    EvalStack* s = f->stack;
    int32_t count = s ? s->count : 0;
    out += kRule;
    out += u"\r\nStack Values - Stack Entry Index {";
    out += format_int(f->stack_base);
    out += u"} - {";
    out += format_int(count);
    out += u"} item(s);\r\n";
    if (with_stack && s) {
        // Starts at cell 0 rather than stack_base, so values pushed by calling frames are listed
        // too; the index in the heading shows where this frame's part begins.
        for (int32_t i = 0; i < count && i < kStackCells; ++i) {
            out += u"{";
            out += format_int(i);
            out += u"} : ";
            append_cell(out, s->cells[i]);
            out += u"\r\n";
        }
    }

    out += kRule;
    out += u"\r\nCall Stack;\r\n";
    // Runs from the innermost frame outwards and ends at the first frame without a current method,
    // even if that frame has a caller.
    for (CallFrame* c = f; c && c->current_method; c = c->caller) {
        out += u"{";
        append_ascii(out, method_name(c->current_method));
        out += u"}\r\n";
    }
}

}  // namespace

std::u16string format_int(int64_t v) {
    // The longest int64_t text is 20 characters, the minimum value with its sign. to_chars writes
    // no terminating NUL, so the length comes from the returned pointer.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::u16string out;
    append_ascii(out, buf, static_cast<size_t>(r.ptr - buf));
    return out;
}

std::u16string format_double(double d, int precision) {
    // std::to_chars in general form is printf's "%.<precision>g" in the C
    // locale on every build (the Windows C library would otherwise spell the
    // exponent and the non-finite values differently).
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    std::u16string out;
    append_ascii(out, buf, static_cast<size_t>(r.ptr - buf));
    return out;
}

std::u16string dump_frame_text(CallFrame* frame, bool with_stack) {
    std::u16string out;
    if (frame) dump_into(out, frame, with_stack);
    return out;
}

// Gives an empty text for a null frame. A null header or failing instruction is tolerated and
// leaves its fields empty or zero.
std::u16string method_report_text(CallFrame* f, Instruction* failing) {
    std::u16string out;
    if (!f) return out;
    Instruction* header = f->current_method;
    int header_line = header ? header->line : 0;
    out += kRule;
    out += u"Line Number       (";
    out += format_int(header_line);
    out += u")\r\nMethod Name       (";
    append_ascii(out, method_name(header));
    out += u")\r\nMethod Line       (";
    out += format_int(failing ? failing->line - header_line : 0);
    out += u")\r\nOp Codes          (";
    if (failing) {
        // The instruction may have been rewritten to a combined form, whose number has no plain
        // mnemonic, so it is mapped back before the lookup.
        const OpcodeInfo* info = opcode_info(base_opcode(failing->opcode));
        if (info) append_ascii(out, info->mnemonic);
    }
    out += u")\r\n";
    out += kRule;
    dump_into(out, f, true);
    return out;
}

// A null frame leaves `out` empty, since the empty text still replaces what was there.
void method_report(CallFrame* frame, Instruction* failing, RtString& out) {
    std::u16string text = method_report_text(frame, failing);
    out.assign(text.data(), text.size());
}

void dump_frame(CallFrame* frame, RtString& out, bool with_stack) {
    std::u16string text = dump_frame_text(frame, with_stack);
    out.append(text.data(), text.size());
}

}  // namespace qob
