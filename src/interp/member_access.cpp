/*
 * Moves member values between an object's memory and the evaluation stack, with the member's type
 * letter choosing the width and conversion. Field access goes straight to push_value or pop_value
 * at the field's address. Property access first tries the accessor as a laid-out field and takes
 * the same path; failing that, it runs the accessor method from the calling frame, and with
 * neither it raises a script error. The part of MemberName that needs a code page conversion or an
 * allocation is also here.
 */
#include "interp/member_access.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/name_hash.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/stack_ops.h"
#include "loader/linker.h"
#include "platform/platform.h"

namespace qob {

namespace {

template <class T>
inline T load(const void* p) {
    // Copying the bytes lets a value be read at any address, whatever its alignment or declared
    // type.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void store(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

[[noreturn]] __attribute__((noinline)) void unsupported_type(int letter, const char* member) {
    std::u16string text = u"Unsupported type '";
    // Going through unsigned char keeps a letter above 0x7F from being sign-extended: 0xE9 stays
    // 0x00E9 instead of becoming 0xFFE9.
    text += static_cast<char16_t>(static_cast<unsigned char>(letter));
    text += u"' of member ";
    text += widen_narrow(member);
    text += u'.';
    raise_script_error(text);
}

[[noreturn]] __attribute__((noinline)) void string_field_missing() {
    raise_script_error(u"String field not allocated.");
}

[[noreturn]] __attribute__((noinline)) void accessor_missing(const PropAttrib* a, const ClassDef* cls) {
    std::u16string text = u"Property accessor ";
    text += widen_narrow(a->name);
    text += u" not found in class ";
    text += widen_narrow(cls && cls->name ? cls->name : "");
    text += u'.';
    raise_script_error(text);
}

// The field holds a pointer to its string, so a caller that assigns through the result changes
// that string's text and leaves the pointer in the object as it was.
RtString* string_at(const void* at) {
    auto* s = load<RtString*>(at);
    if (__builtin_expect(!s, 0)) string_field_missing();
    return s;
}

void* field_address(void* obj, const MemberDef* m) { return static_cast<char*>(obj) + m->address; }

// Where a Field accessor's field lies in `obj`, or null when the accessor
// names no laid-out field.
void* accessor_field(const PropAttrib* a, void* obj) {
    // For a Method accessor the same pointer is an Instruction, so the type must be tested before
    // anything is read through it.
    auto* field = static_cast<const MemberDef*>(a->ptr);
    return a->type == prop_field && field && field->address >= 0 ? field_address(obj, field) : nullptr;
}

// The method a Method accessor runs on `obj`, or null when there is none.
Instruction* accessor_method(const PropAttrib* a, void* obj) {
    // A Field accessor whose field is null or not laid out also ends here, and the null result
    // makes the callers raise the missing accessor error.
    if (a->type != prop_method) return nullptr;
    auto* header = static_cast<Instruction*>(a->ptr);
    // A virtual accessor: the most derived declaration of that name.
    if (header && method_of(header)->modifier != modifier_none) header = find_method(class_of(obj), name_hash(a->name));
    return header;
}

}  // namespace

bool MemberName::matches_converted(const char* declared) const {
    if (!narrow_) {
        std::string acp = platform::utf16_to_acp(wide_, wide_len_);
        converted_ = static_cast<char*>(std::malloc(acp.size() + 1));
        if (!converted_) throw std::bad_alloc();
        std::memcpy(converted_, acp.c_str(), acp.size() + 1);
        // Set only after the copy has succeeded; from then on `is` compares through is_narrow and
        // no second conversion is made.
        narrow_ = converted_;
        narrow_len_ = acp.size();
    }
    return is_narrow(declared);
}

// Frees converted_ and not narrow_, which may point at text the caller owns.
void MemberName::release() { std::free(converted_); }

// The text is borrowed and must outlive this object. narrow_ is declared before narrow_len_, so it
// is already set, with null replaced by an empty string, when strlen reads it.
MemberName::MemberName(const char* text) : narrow_(text ? text : ""), narrow_len_(std::strlen(narrow_)) {}

std::u16string MemberName::text() const {
    // The script string's own units are preferred even after a conversion, so a message shows
    // characters the code page may not hold.
    if (wide_) return std::u16string(wide_, wide_len_);
    return platform::acp_to_utf16(narrow_, narrow_len_);
}

void push_value(EvalStack* s, int letter, const void* at, const char* member) {
    const auto* b = static_cast<const unsigned char*>(at);
    switch (letter) {
        case tc_bool: push_bool(s, b[0] != 0); break;
        case tc_char: push_int(s, load<uint16_t>(at)); break;
        case tc_short: push_int(s, load<int16_t>(at)); break;
        // A byte of 0xFF is pushed as -1, while the bool case above turns any nonzero byte into
        // true.
        case tc_byte: push_int(s, static_cast<int8_t>(b[0])); break;
        case tc_int:
        case tc_native: push_int(s, load<int32_t>(at)); break;
        case tc_long: push_long(s, load<int64_t>(at)); break;
        case tc_double: push_double(s, load<double>(at)); break;
        case tc_float: push_double(s, static_cast<double>(load<float>(at))); break;
        case tc_pointer: push_pointer(s, load<void*>(at)); break;
        case tc_string: push_string(s, *string_at(at)); break;
        case tc_method: {
            PMethod m = load<PMethod>(at);
            push_method(s, m.Method, m.Target);
            break;
        }
        default: unsupported_type(letter, member);
    }
}

void pop_value(EvalStack* s, int letter, void* at, const char* member) {
    auto* b = static_cast<unsigned char*>(at);
    switch (letter) {
        case tc_bool: b[0] = pop_bool(s) ? 1 : 0; break;
        case tc_char:
        // Both letters keep the low 16 bits, so 70000 is stored as 4464; they differ only when
        // read back.
        case tc_short: store<int16_t>(at, static_cast<int16_t>(pop_int(s))); break;
        case tc_byte: b[0] = static_cast<unsigned char>(pop_int(s)); break;
        case tc_int:
        case tc_native: store<int32_t>(at, pop_int(s)); break;
        case tc_long: store<int64_t>(at, pop_long(s)); break;
        case tc_double: store<double>(at, pop_double(s)); break;
        case tc_float: store<float>(at, pop_float(s)); break;
        case tc_pointer: store<void*>(at, pop_pointer(s)); break;
        case tc_string: {
            // The value is popped before the field is checked, so a missing string raises its
            // error with the value already off the stack.
            RtString& src = pop_string(s);
            string_at(at)->assign(src);
            break;
        }
        case tc_method: store<PMethod>(at, pop_method(s)); break;
        default:
            pop_cell(s);   // a refused store takes its value all the same
            unsupported_type(letter, member);
    }
}

void get_field(EvalStack* s, void* obj, const MemberDef* field) {
    push_value(s, field->type, field_address(obj, field), field->name);
}

void set_field(EvalStack* s, void* obj, const MemberDef* field) {
    pop_value(s, field->type, field_address(obj, field), field->name);
}

void get_property(CallFrame* f, void* obj, const MemberDef* prop) {
    // Not checked for null: the property must come from find_property with MemberUse::get, which
    // passes over those without a getter.
    const PropAttrib* a = prop->read;
    if (void* at = accessor_field(a, obj)) return push_value(f->stack, prop->type, at, prop->name);
    Instruction* m = accessor_method(a, obj);
    if (!m) accessor_missing(a, class_of(obj));
    run_method(m, obj, f);
}

void set_property(CallFrame* f, void* obj, const MemberDef* prop) {
    const PropAttrib* a = prop->write;
    if (void* at = accessor_field(a, obj)) return pop_value(f->stack, prop->type, at, prop->name);
    Instruction* m = accessor_method(a, obj);
    if (!m) {
        pop_cell(f->stack);   // the value goes with the refused call
        accessor_missing(a, class_of(obj));
    }
    run_method(m, obj, f);
}

}  // namespace qob
