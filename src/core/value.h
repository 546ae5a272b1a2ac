// The value model: type codes (one letter per type, as stored in every record
// that names a type), value tags (the kind of a stack cell), the stack cell
// itself and the method value.
//
//   letter type     width  on the stack
//   v      void     4      nothing
//   e      byte     1      int, sign-extended from 8 bits
//   c      char     2      int, zero-extended from 16 bits
//   m      short    2      int, sign-extended from 16 bits
//   i      int      4      int
//   l      long     8      long
//   d      double   8      double
//   s      string   4      string (the RtString pointer in memory)
//   p      pointer  4      pointer
//   b      bool     1      bool
//   f      float    4      double, widened exactly
//   n      native   4      int
//   t      method   8      method (PMethod)
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/rt_string.h"

namespace qob {

enum TypeCode : uint8_t {
    tc_bool = 'b',
    tc_char = 'c',
    tc_double = 'd',
    tc_byte = 'e',
    tc_float = 'f',
    tc_int = 'i',
    tc_long = 'l',
    tc_short = 'm',
    tc_native = 'n',
    tc_pointer = 'p',
    tc_string = 's',
    tc_method = 't',
    tc_void = 'v',
};

enum ValueTag : uint32_t {
    vt_bool = 0,
    vt_byte = 1,
    vt_char = 2,
    vt_short = 3,
    vt_pointer = 4,
    vt_int = 5,
    vt_float = 6,
    vt_double = 7,
    vt_string = 8,
    vt_long = 9,
    vt_idispatch = 10,
    vt_iunknown = 11,
    vt_method = 12,
};

// Width in memory of a type letter; 0 for letters outside the table.
int type_width(int letter);
// Wide names for the error texts and the diagnostic dump.
const char16_t* type_name(uint32_t tag);        // "undefined type" outside 0..12
const char16_t* type_code_name(int letter);     // "undefined type" for v and unknown letters
const char* type_name_narrow(uint32_t tag);

struct Instruction;

// A method value: the method's header instruction and the object it runs on.
struct PMethod {
    Instruction* Method;
    void* Target;
};
static_assert(sizeof(PMethod) == 8 && offsetof(PMethod, Target) == 4);

// One cell of an evaluation stack. The payload is two 32-bit words at offset 4
// (so the cell has the same layout in both builds); the embedded string keeps
// its buffer when the cell is popped, so pushing a string into a reused cell
// does not allocate.
struct StackValue {
    uint32_t tag;
    uint32_t lo;
    uint32_t hi;
    RtString str;

    int32_t as_int() const { return static_cast<int32_t>(lo); }
    void* as_ptr() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(lo)); }
    int64_t as_long() const { return static_cast<int64_t>((static_cast<uint64_t>(hi) << 32) | lo); }
    double as_double() const {
        uint64_t b = (static_cast<uint64_t>(hi) << 32) | lo;
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
    PMethod as_method() const {
        return {reinterpret_cast<Instruction*>(static_cast<uintptr_t>(lo)),
                reinterpret_cast<void*>(static_cast<uintptr_t>(hi))};
    }

    void set_int(int32_t v) { tag = vt_int; lo = static_cast<uint32_t>(v); }
    void set_bool(bool v) { tag = vt_bool; lo = v ? 1u : 0u; }
    void set_ptr(const void* p) { tag = vt_pointer; lo = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
    void set_long(int64_t v) {
        tag = vt_long;
        lo = static_cast<uint32_t>(static_cast<uint64_t>(v));
        hi = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
    }
    void set_double(double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        tag = vt_double;
        lo = static_cast<uint32_t>(b);
        hi = static_cast<uint32_t>(b >> 32);
    }
    void set_method(const void* m, const void* t) {
        tag = vt_method;
        lo = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m));
        hi = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t));
    }
};
static_assert(sizeof(StackValue) == 24);
static_assert(offsetof(StackValue, lo) == 4 && offsetof(StackValue, str) == 12);

}  // namespace qob
