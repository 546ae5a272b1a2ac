// RtString: the runtime's counted UTF-16 string, mirrored by scripts as the
// struct CString, so its three fields are an interface:
//
//   offset  field  meaning
//   0       data   code units, NUL-terminated; null while no buffer is held
//   4       len    code units in use, without the terminator
//   8       mlen   capacity in code units (the buffer holds mlen + 1)
//
// A null `data` reads as the empty string. Capacity grows to exactly what is
// needed and never shrinks except when the string is cleared, which releases
// the buffer. Strings are copied by value; nothing is shared or counted.
// Buffers and records come from the runtime heap (core/heap.h), which picks
// a buffer's block by its capacity: make, grow and free them only through
// these members, never with the C heap's functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/utf8.h"   // the UTF-8 converters, which strings use

namespace qob {

struct RtString {
    char16_t* data;
    int32_t len;
    int32_t mlen;

    // Never null: a string without a buffer reads as the shared empty text.
    const char16_t* chars() const { return data ? data : empty_text(); }
    static const char16_t* empty_text();

    void clear();
    void assign(const RtString& src);
    void assign(const char16_t* text, size_t n);
    void assign_narrow(const char* text, size_t n);   // byte -> code unit of the same value
    void assign_narrow(const char* text) { assign_narrow(text, text ? std::strlen(text) : 0); }
    void assign_utf8(const char* text, size_t n);
    // Makes the string n units long, its contents unset, and returns the
    // units for the caller to fill (null for n 0, which clears the string):
    // long texts built in place without a second copy.
    char16_t* assign_space(size_t n);
    void append(const RtString& src);
    void append(const char16_t* text, size_t n);
    void append_narrow(const char* text, size_t n);

    // Capacity for at least n units, keeping the text (for writing a result
    // of known size in place).
    void reserve(int32_t n) { reserve_exact(n); }
    // This string's text becomes the first n units of src's buffer (n <= src.mlen,
    // capacity n as for any text of that length): the buffer itself moves
    // over when its block can be released as that of an n-unit text, src is
    // then left empty without a buffer; otherwise the units are copied and
    // src keeps its buffer. For a text built in a buffer of generous room.
    void take_text(RtString& src, int32_t n);

    bool equals(const RtString& o) const;
    // Code unit by code unit as unsigned numbers; the shorter string is smaller.
    int compare(const RtString& o) const;

    // Allocation helpers for strings that live on the native heap.
    static RtString* create();
    static void destroy(RtString* s);

  private:
    void reserve_exact(int32_t n);
};

static_assert(sizeof(RtString) == 12, "CString is 12 bytes");
static_assert(offsetof(RtString, data) == 0 && offsetof(RtString, len) == 4 && offsetof(RtString, mlen) == 8);

// Length of a NUL-terminated UTF-16 text.
size_t u16len(const char16_t* s);

// Narrow text (names from the package) as UTF-16, each byte the code unit of
// the same value, as assign_narrow does. Null reads as empty.
std::u16string widen_narrow(const char* s);
std::u16string widen_narrow(const char* s, size_t n);


}  // namespace qob
