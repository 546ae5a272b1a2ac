#include "interp/stack_ops.h"

#include <string>

#include "platform/platform.h"

namespace qob {

void stack_overflow() { raise_script_error(u"Evaluation stack overflow."); }

void stack_underflow() { raise_script_error(u"Evaluation stack underflow."); }

void conversion_error(int from_tag, int to_tag) {
    std::u16string text = u"Cannot convert '";
    text += type_name(static_cast<uint32_t>(from_tag));
    text += u"' to '";
    text += type_name(static_cast<uint32_t>(to_tag));
    text += u"'";
    raise_script_error(text);
}

// Call this while the offending cell is still on the stack; after a pop it would name the tag of
// the cell beneath.
void conversion_error_top(const EvalStack* stack, int to_tag) {
    int from = stack && stack->count > 0 ? static_cast<int>(stack->cells[stack->count - 1].tag) : -1;
    conversion_error(from, to_tag);
}

void pop_failed(const StackValue& cell, int to_tag) { conversion_error(static_cast<int>(cell.tag), to_tag); }

bool pop_bool_slow(const StackValue& c) {
    switch (c.tag) {
        case vt_bool:
        case vt_int:
        case vt_pointer:
        case vt_idispatch:
        case vt_iunknown: return c.lo != 0;
        case vt_long:
        case vt_method: return (c.lo | c.hi) != 0;
        case vt_double: return c.as_double() != 0.0;   // NaN compares unequal: true
        case vt_string: return c.str.len != 0;
        default: pop_failed(c, vt_bool);
    }
}

int64_t pop_long_slow(const StackValue& c) {
    switch (c.tag) {
        case vt_int:
        case vt_bool: return static_cast<int64_t>(c.as_int());
        case vt_long: return c.as_long();
        default: pop_failed(c, vt_long);
    }
}

double pop_double_slow(const StackValue& c, int to_tag) {
    switch (c.tag) {
        case vt_int: return static_cast<double>(c.as_int());
        case vt_double: return c.as_double();
        case vt_long: return static_cast<double>(c.as_long());
        default: pop_failed(c, to_tag);
    }
}

PMethod pop_method_slow(const StackValue& c) {
    if (c.tag == vt_method) return c.as_method();
    // The int 0 is how compiled code writes the null method value; any other
    // int has no method meaning.
    if (c.tag == vt_int && c.lo == 0) return PMethod{nullptr, nullptr};
    pop_failed(c, vt_method);
}

void push_string(EvalStack* s, const char* text, size_t n) {
    std::u16string w = platform::acp_to_utf16(text, n);
    // The length comes from the converted text, because n counts bytes and a multibyte character
    // can take several.
    push_string(s, w.data(), w.size());
}

void push_string(EvalStack* s, const char* text) { push_string(s, text, text ? std::strlen(text) : 0); }

// Each case pops and converts before it writes, so a failed conversion leaves the slot unchanged.
void pop_stack_to_variable(CallFrame* f, int n) {
    EvalStack* s = f->stack;
    unsigned char* p = f->slot_addr(n);
    switch (f->slot_types[n]) {
        case tc_bool: *p = pop_bool(s) ? 1 : 0; break;
        case tc_char:
        case tc_short: {
            // Only the low 16 bits are kept, without a range check: 65537 is stored as 1.
            auto v = static_cast<uint16_t>(pop_int(s));
            std::memcpy(p, &v, 2);
            break;
        }
        case tc_byte: *p = static_cast<uint8_t>(pop_int(s)); break;
        case tc_int:
        case tc_native: {
            int32_t v = pop_int(s);
            std::memcpy(p, &v, 4);
            break;
        }
        case tc_long: {
            int64_t v = pop_long(s);
            std::memcpy(p, &v, 8);
            break;
        }
        case tc_double: {
            double v = pop_double(s);
            std::memcpy(p, &v, 8);
            break;
        }
        case tc_float: {
            float v = pop_float(s);
            std::memcpy(p, &v, 4);
            break;
        }
        case tc_pointer: {
            void* v = pop_pointer(s);
            std::memcpy(p, &v, 4);
            break;
        }
        case tc_string: {
            // The reference points into the popped cell, so the characters are copied before
            // another push can overwrite them.
            RtString& src = pop_string(s);
            f->string_slot(n)->assign(src);
            break;
        }
        case tc_method: {
            PMethod v = pop_method(s);
            std::memcpy(p, &v, 8);
            break;
        }
        // Nothing has been popped at this point, so the value stays on the stack.
        default: raise_script_error(u"Stack Error : pop_stack_to_variable");
    }
}

}  // namespace qob
