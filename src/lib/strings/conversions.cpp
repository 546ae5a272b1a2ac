// Conversions between the kinds of values, most of them in place on the top
// cell. Texts are read by the C locale's rules (core/number_text.h) and
// numbers written as "%i", "%I64d" and "%.15g" are, on every build.
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/number_text.h"
#include "lib/std_group.h"
#include "lib/strings/cells.h"
#include "lib/strings/functions.h"

namespace qob {

namespace {

// Truncation toward zero. NaN and values outside the type's range give the
// smallest value of the type, the "integer indefinite" the x86 conversion
// instructions produce.
int32_t truncate_to_int32(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

int64_t truncate_to_int64(double d) {
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// The cell is taken off and the conversion error raised, as a pop would.
[[noreturn]] void refuse_top(EvalStack* s, int to_tag) {
    StackValue& c = pop_cell(s);
    pop_failed(c, to_tag);
}

void set_top_ascii(EvalStack* s, const char* p, size_t n) {
    char16_t w[64];
    for (size_t i = 0; i < n; ++i) w[i] = static_cast<unsigned char>(p[i]);
    set_top_string(s, w, n);
}

const RtString& top_text(EvalStack* s, size_t& n) {
    RtString& t = top_string(s);
    n = static_cast<size_t>(t.len);
    return t;
}

bool equals_folded(const RtString& s, const char* word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(s.len) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (fold_ascii(s.data[i]) != static_cast<char16_t>(word[i])) return false;
    return true;
}

}  // namespace

// Int(v): bool 0 or 1, double truncated, string read as decimal, long its
// low 32 bits; other kinds keep their 32-bit payload.
void std_int(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    switch (c.tag) {
        case vt_bool: c.set_int(c.lo != 0); break;
        case vt_double: c.set_int(truncate_to_int32(c.as_double())); break;
        case vt_string: c.set_int(text_to_int32(c.str.chars(), static_cast<size_t>(c.str.len))); break;
        default: c.tag = vt_int; break;   // long: its low word; the rest: the payload as it is
    }
}

// Long(v): bool 0 or 1, int and pointer sign-extended, double truncated,
// string read as decimal; other kinds are a conversion error.
void std_long(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    switch (c.tag) {
        case vt_bool: c.set_long(c.lo != 0); break;
        case vt_int:
        case vt_pointer: c.set_long(c.as_int()); break;
        case vt_double: c.set_long(truncate_to_int64(c.as_double())); break;
        case vt_string: c.set_long(text_to_int64(c.str.chars(), static_cast<size_t>(c.str.len))); break;
        case vt_long: break;
        default: refuse_top(f->stack, vt_long);
    }
}

// Float(v): bool 0.0 or 1.0, int and long converted, string read as a
// double ("." is the point); other kinds are a conversion error.
void std_float(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    switch (c.tag) {
        case vt_bool: c.set_double(c.lo != 0 ? 1.0 : 0.0); break;
        case vt_int: c.set_double(c.as_int()); break;
        case vt_long: c.set_double(static_cast<double>(c.as_long())); break;
        case vt_string: c.set_double(text_to_double(c.str.chars(), static_cast<size_t>(c.str.len))); break;
        case vt_double: break;
        default: refuse_top(f->stack, vt_double);
    }
}

// String(v): bool "true"/"false", int, pointer and interfaces "%i", double
// "%.15g", long "%I64d", a method value its method's name; a string stays.
void std_string(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    char buf[32];
    char* end = buf;
    switch (c.tag) {
        case vt_string: return;
        case vt_bool: set_top_ascii(f->stack, c.lo ? "true" : "false", c.lo ? 4 : 5); return;
        case vt_int:
        case vt_pointer:
        case vt_idispatch:
        case vt_iunknown: end = std::to_chars(buf, buf + sizeof buf, c.as_int()).ptr; break;
        case vt_double:
            end = std::to_chars(buf, buf + sizeof buf, c.as_double(), std::chars_format::general, 15).ptr;
            break;
        case vt_long: end = std::to_chars(buf, buf + sizeof buf, c.as_long()).ptr; break;
        case vt_method: {
            const Instruction* header = c.as_method().Method;
            const char* name = nullptr;
            if (!in_null_page(header)) {
                name = header->name;
                if (!name && method_of(header)) name = method_of(header)->name;
            }
            std::u16string w = widen_narrow(name);
            set_top_string(f->stack, w.data(), w.size());
            return;
        }
        default: refuse_top(f->stack, vt_string);
    }
    set_top_ascii(f->stack, buf, static_cast<size_t>(end - buf));
}

// StrToBool(v): a string "true" or "false" in any letter case gives that
// bool, any other text false; a value that is no string stays as it is.
void std_str_to_bool(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    if (c.tag != vt_string) return;
    c.set_bool(equals_folded(c.str, "true"));
}

// BoolToStr(b) -> "True" or "False".
void std_bool_to_str(CallFrame* f) {
    bool b = pop_bool(f->stack);
    push_string(f->stack, b ? u"True" : u"False", b ? 4 : 5);
}

namespace {

// StrToInt's reading: 0 for an empty text, hexadecimal when the second unit
// is a lower-case x.
int32_t int_of(const RtString& s) {
    size_t n = static_cast<size_t>(s.len);
    return n == 0 ? 0 : (n > 1 && s.data[1] == u'x') ? hex_text_to_int32(s.data, n) : text_to_int32(s.data, n);
}

int64_t long_of(const RtString& s) {
    size_t n = static_cast<size_t>(s.len);
    return n == 0 ? 0 : (n > 1 && s.data[1] == u'x') ? hex_text_to_int64(s.data, n) : text_to_int64(s.data, n);
}

}  // namespace

// StrToInt(s): 0 for an empty text; hexadecimal when the second unit is a
// lower-case x (0x1F), else decimal as Int; both saturate.
void std_str_to_int(CallFrame* f) {
    size_t n;
    const RtString& s = top_text(f->stack, n);
    top_cell(f->stack).set_int(int_of(s));
}

void std_str_to_int_source(CallFrame* f, const RtString& s) { top_cell(f->stack).set_int(int_of(s)); }

// StrToLong(s): StrToInt with 64-bit results.
void std_str_to_long(CallFrame* f) {
    size_t n;
    const RtString& s = top_text(f->stack, n);
    top_cell(f->stack).set_long(long_of(s));
}

void std_str_to_long_source(CallFrame* f, const RtString& s) { top_cell(f->stack).set_long(long_of(s)); }

// StrToFloat(s): the text read as a double.
void std_str_to_float(CallFrame* f) {
    size_t n;
    const RtString& s = top_text(f->stack, n);
    top_cell(f->stack).set_double(text_to_double(s.chars(), n));
}

void std_str_to_float_source(CallFrame* f, const RtString& s) {
    top_cell(f->stack).set_double(text_to_double(s.chars(), static_cast<size_t>(s.len)));
}

// IntToHex(value, digits): upper-case hexadecimal of the 32 bits, zero-padded
// to `digits` (minimal for digits <= 0). A value that is no int stays.
void std_int_to_hex(CallFrame* f) {
    int32_t digits = pop_int(f->stack);
    StackValue& c = top_cell(f->stack);
    if (c.tag != vt_int) return;
    char buf[8];
    size_t n = static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, c.lo, 16).ptr - buf);
    size_t total = digits > 0 && static_cast<size_t>(digits) > n ? static_cast<size_t>(digits) : n;
    std::u16string out(total - n, u'0');
    for (size_t i = 0; i < n; ++i) out += static_cast<char16_t>(buf[i] >= 'a' ? buf[i] - 32 : buf[i]);
    set_top_string(f->stack, out.data(), out.size());
}

// UnsignedShort(v) -> v AND 0xFFFF; UnsignedByte(v) -> v AND 0xFF;
// UnsignedInt(v) -> the 32 bits zero-extended to a long.
void std_unsigned_short(CallFrame* f) { push_int(f->stack, pop_int(f->stack) & 0xFFFF); }
void std_unsigned_byte(CallFrame* f) { push_int(f->stack, pop_int(f->stack) & 0xFF); }
void std_unsigned_int(CallFrame* f) {
    push_long(f->stack, static_cast<int64_t>(static_cast<uint32_t>(pop_int(f->stack))));
}

// Not(v) -> true when v is zero: bool, pointer and int by their word, long
// and method values by both; other kinds are the conversion error to bool.
void std_not(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    switch (c.tag) {
        case vt_bool:
        case vt_pointer:
        case vt_int: c.set_bool(c.lo == 0); break;
        case vt_long:
        case vt_method: c.set_bool((c.lo | c.hi) == 0); break;
        default: refuse_top(f->stack, vt_bool);
    }
}

// BNot(v): the bitwise complement of an int's 32 bits or a long's 64.
void std_bnot(CallFrame* f) {
    StackValue& c = top_cell(f->stack);
    switch (c.tag) {
        case vt_int: c.lo = ~c.lo; break;
        case vt_long:
            c.lo = ~c.lo;
            c.hi = ~c.hi;
            break;
        default: refuse_top(f->stack, vt_bool);
    }
}

}  // namespace qob
