/*
 * Builds the UTF-16 diagnostic text for a script failure: the method and instruction, the frame's
 * slots, the evaluation stack, the call chain and the exception message. The public functions put
 * an Out writer over a string and pass it to report_into or dump_into; report_into ends with a
 * full dump of the same frame. While an Out is at work the string is longer than its text, so it
 * must either be finished or be read only up to the used length.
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

// The texts are built in one buffer: literals appended with their known
// lengths, ASCII names and numbers widened straight into it (a report is
// made at every throw a handler in a caller catches, so its cost counts).
class Out {
  public:
    // Writes from `at` on; the string's size beyond the text is room, which
    // finish() trims (or the caller keeps, for a buffer used again).
    Out(std::u16string& s, size_t at) : s_(s) {
        // Only ever enlarges, so a buffer used again keeps the size it reached before; old
        // characters past the write position stay there as room.
        if (s_.size() < at + 512) s_.resize(at + 512);
        p_ = &s_[0] + at;
        end_ = &s_[0] + s_.size();
    }
    size_t used() const { return static_cast<size_t>(p_ - s_.data()); }
    void finish() { s_.resize(used()); }

    // `text` must not point into the buffer being written: grow() may move that buffer before the
    // copy.
    void put(const char16_t* text, size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) grow(n);
        if (n > 24)
            std::memcpy(p_, text, n * sizeof(char16_t));
        else
            for (size_t i = 0; i < n; ++i) p_[i] = text[i];
        p_ += n;
    }
    // A literal's size is known here, so its copy compiles to a few moves.
    template <size_t N>
    void lit(const char16_t (&text)[N]) {
        // N counts the literal's closing NUL, which is not copied: u"\r\n{" has N = 4 and adds 3
        // units.
        if (static_cast<size_t>(end_ - p_) < N - 1) grow(N - 1);
        std::memcpy(p_, text, (N - 1) * sizeof(char16_t));
        p_ += N - 1;
    }
    void text(const char16_t* p) { put(p, u16len(p)); }
    void ch(char16_t c) {
        if (p_ == end_) grow(1);
        *p_++ = c;
    }
    void ascii(const char* p, size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) grow(n);
        // Going through unsigned char keeps a byte such as 0xE9 as U+00E9; a signed char would be
        // sign-extended to 0xFFE9.
        for (size_t i = 0; i < n; ++i) p_[i] = static_cast<char16_t>(static_cast<unsigned char>(p[i]));
        p_ += n;
    }
    void ascii(const char* p) {
        if (p) ascii(p, std::strlen(p));
    }
    void num(int64_t v) {
        if (v >= INT32_MIN && v <= INT32_MAX) return num32(static_cast<int32_t>(v));
        char buf[24];
        char* e = std::to_chars(buf, buf + sizeof buf, v).ptr;
        ascii(buf, static_cast<size_t>(e - buf));
    }
    // 32-bit division: 64-bit division is a library call on this target.
    void num32(int32_t v) {
        // Twelve units hold the longest result, the 11 of -2147483648.
        char16_t buf[12];
        int i = 12;
        // Negated as unsigned, because negating INT32_MIN as a signed value would overflow.
        uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        // Digits are written from the end backwards, and the loop runs at least once so that zero
        // gives "0". For -45, '5' goes to index 11, '4' to 10 and '-' to 9, then put copies 12 - 9
        // = 3 units.
        do {
            buf[--i] = static_cast<char16_t>(u'0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) buf[--i] = u'-';
        put(buf + i, static_cast<size_t>(12 - i));
    }
    void dbl(double d, int precision) {
        char buf[64];
        // At precision 15 the longest text is 22 characters: a sign, 15 digits, a point and an
        // exponent such as e-308.
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
        ascii(buf, static_cast<size_t>(r.ptr - buf));
    }
    void chars(const RtString* s) {
        // Copied by stored length, so a NUL inside the string does not cut it short; null and
        // empty add nothing.
        if (s && s->len) put(s->chars(), static_cast<size_t>(s->len));
    }

  private:
    __attribute__((noinline)) void grow(size_t n) {
        // The position is saved as an offset because resize may move the buffer, leaving p_ and
        // end_ dangling until they are set again below.
        size_t at = used();
        size_t want = s_.size() * 2;
        // Doubling is not enough for a large piece: with size 512, 500 used and n = 1000, 1024 is
        // raised to 1756.
        if (want < at + n + 256) want = at + n + 256;
        s_.resize(want);
        p_ = &s_[0] + at;
        end_ = &s_[0] + s_.size();
    }
    std::u16string& s_;
    char16_t* p_;
    char16_t* end_;
};

const char* method_name(const Instruction* header) {
    if (!header) return "";
    const MethodDef* m = method_of(header);
    return m && m->name ? m->name : "";
}

void append_slot(Out& out, CallFrame* f, int n) {
    // Without slot types the letter is 0, which matches no case below, so no value is printed.
    char letter = f->slot_types ? f->slot_types[n] : 0;
    out.ch(u'(');
    out.text(type_code_name(static_cast<unsigned char>(letter)));
    out.lit(u") ");
    const unsigned char* p = f->slot_addr(n);
    switch (letter) {
        case tc_bool:
            if (*p)
                out.lit(u"true");
            else
                out.lit(u"false");
            break;
        case tc_char: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            // Shown as the number of its UTF-16 unit: 'A' prints 65.
            out.num(v);
            break;
        }
        // Bytes print as signed, so 0xFF shows as -1.
        case tc_byte: out.num(static_cast<int8_t>(*p)); break;
        case tc_short: {
            int16_t v;
            std::memcpy(&v, p, 2);
            out.num(v);
            break;
        }
        case tc_int:
        case tc_native:
        // Pointers share the signed 32-bit form: 0xFFFFFFF0 prints as -16.
        case tc_pointer: {
            int32_t v;
            std::memcpy(&v, p, 4);
            out.num(v);
            break;
        }
        case tc_long: {
            int64_t v;
            std::memcpy(&v, p, 8);
            out.num(v);
            break;
        }
        case tc_double: {
            double v;
            std::memcpy(&v, p, 8);
            out.dbl(v, 15);
            break;
        }
        case tc_float: {
            float v;
            std::memcpy(&v, p, 4);
            // Ten digits are more than a float holds exactly, so 0.1f prints as 0.1000000015.
            out.dbl(static_cast<double>(v), 10);
            break;
        }
        case tc_string:
            out.ch(u'"');
            out.chars(f->string_slot(n));
            out.ch(u'"');
            break;
        default: break;
    }
}

void append_cell(Out& out, const StackValue& c) {
    out.ch(u'(');
    out.text(type_name(c.tag));
    out.lit(u") ");
    switch (c.tag) {
        case vt_bool:
            if (c.lo)
                out.lit(u"true");
            else
                out.lit(u"false");
            break;
        case vt_pointer:
        case vt_int:
        case vt_idispatch:
        case vt_iunknown: out.num(c.as_int()); break;
        case vt_double: out.dbl(c.as_double(), 15); break;
        case vt_long: out.num(c.as_long()); break;
        case vt_string:
            out.ch(u'"');
            out.chars(&c.str);
            out.ch(u'"');
            break;
        default: break;
    }
}

// With with_stack false the stack heading and its count are still written; only the cells are left
// out.
void dump_into(Out& out, CallFrame* f, bool with_stack) {
    const char* name = method_name(f->current_method);
    int params = f->current_method ? param_count(f->current_method) : 0;

    out.lit(u"\r\n{");
    out.ascii(name);
    out.lit(u"} Local - {");
    out.num(f->slot_count);
    out.lit(u"} item(s);\r\n");
    // The heading gives slot_count as it is, while the list stops at kMaxSlots.
    for (int n = 0; n < f->slot_count && n < kMaxSlots; ++n) {
        if (n < params)
            out.lit(u"{a:");
        else
            out.lit(u"{v:");
        // Parameters occupy the first slots, and variables are numbered again from 0: with 2
        // parameters and 4 slots the labels are a:0, a:1, v:0, v:1.
        out.num(n < params ? n : n - params);
        out.lit(u"} : ");
        append_slot(out, f, n);
        out.lit(u"\r\n");
    }

    EvalStack* s = f->stack;
    int32_t count = s ? s->count : 0;
    out.lit(kRule);
    out.lit(u"\r\nStack Values - Stack Entry Index {");
    out.num(f->stack_base);
    out.lit(u"} - {");
    out.num(count);
    out.lit(u"} item(s);\r\n");
    if (with_stack && s) {
        for (int32_t i = 0; i < count && i < kStackCells; ++i) {
            out.ch(u'{');
            out.num(i);
            out.lit(u"} : ");
            append_cell(out, s->cells[i]);
            out.lit(u"\r\n");
        }
    }

    out.lit(kRule);
    out.lit(u"\r\nCall Stack;\r\n");
    // Runs from the innermost frame outwards and ends at the first frame that has no current
    // method.
    for (CallFrame* c = f; c && c->current_method; c = c->caller) {
        out.ch(u'{');
        out.ascii(method_name(c->current_method));
        out.lit(u"}\r\n");
    }
}

void report_into(Out& out, CallFrame* f, Instruction* failing) {
    Instruction* header = f->current_method;
    int header_line = header ? header->line : 0;
    out.lit(kRule);
    out.lit(u"Line Number       (");
    out.num(header_line);
    out.lit(u")\r\nMethod Name       (");
    out.ascii(method_name(header));
    out.lit(u")\r\nMethod Line       (");
    out.num(failing ? failing->line - header_line : 0);
    out.lit(u")\r\nOp Codes          (");
    if (failing) {
        // A combined opcode is turned back into its plain one first, so the report shows the
        // mnemonic of the script's own instruction.
        const OpcodeInfo* info = opcode_info(base_opcode(failing->opcode));
        if (info) out.ascii(info->mnemonic);
    }
    out.lit(u")\r\n");
    out.lit(kRule);
    dump_into(out, f, true);
}

}  // namespace

std::u16string format_int(int64_t v) {
    std::u16string s;
    Out out(s, 0);
    out.num(v);
    // Without this the result would keep the writer's spare room and be 512 units long.
    out.finish();
    return s;
}

std::u16string format_double(double d, int precision) {
    // std::to_chars in general form is printf's "%.<precision>g" in the C
    // locale on every build (the Windows C library would otherwise spell the
    // exponent and the non-finite values differently).
    std::u16string s;
    Out out(s, 0);
    out.dbl(d, precision);
    out.finish();
    return s;
}

std::u16string dump_frame_text(CallFrame* frame, bool with_stack) {
    std::u16string s;
    if (frame) {
        Out out(s, 0);
        dump_into(out, frame, with_stack);
        out.finish();
    }
    return s;
}

std::u16string method_report_text(CallFrame* f, Instruction* failing) {
    std::u16string s;
    if (f) {
        Out out(s, 0);
        report_into(out, f, failing);
        out.finish();
    }
    return s;
}

// Overwrites `text` from its start and leaves it untrimmed, so only the returned number of units
// is valid, not text.size(). A null frame leaves out the report but keeps the message section.
size_t stack_trace_into(std::u16string& text, CallFrame* frame, Instruction* failing, const RtString* message) {
    Out out(text, 0);
    if (frame) report_into(out, frame, failing);
    out.lit(u"\r\nException Message;\r\n");
    out.chars(message);
    return out.used();
}

void method_report(CallFrame* frame, Instruction* failing, RtString& out) {
    std::u16string text = method_report_text(frame, failing);
    // Replaces what `out` held, whereas dump_frame adds to it.
    out.assign(text.data(), text.size());
}

void dump_frame(CallFrame* frame, RtString& out, bool with_stack) {
    std::u16string text = dump_frame_text(frame, with_stack);
    out.append(text.data(), text.size());
}

}  // namespace qob
