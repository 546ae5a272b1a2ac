// Hashing and encoding of text: the name hash, URL encoding, and the MD5 and
// SHA-1 digests (computed by the system's cryptographic provider, see
// digests_win.cpp).
//
// A string is digested as its UTF-8 bytes, so a text has one digest on
// every machine whatever its code page (a code page would also lose the
// characters it cannot hold: under 932 "é" would become "?" and collide with
// every other lost character). ASCII text gives the same bytes either way.
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "lib/std_group.h"
#include "lib/strings/cells.h"
#include "lib/strings/functions.h"

namespace qob {

// Hash(s) -> the NameHash of s over its UTF-16 units.
void std_hash(CallFrame* f) { std_hash_source(f, top_string(f->stack)); }

void std_hash_source(CallFrame* f, const RtString& s) {
    top_cell(f->stack).set_int(static_cast<int32_t>(name_hash(s.chars(), static_cast<size_t>(s.len))));
}

// UrlEncode(s): s as UTF-8, every byte other than A-Z, a-z, 0-9, "-", "."
// and "_" written as "%" and two upper-case hexadecimal digits.
void std_url_encode(CallFrame* f) {
    RtString& s = top_string(f->stack);
    std::string bytes(static_cast<size_t>(s.len) * 3, '\0');
    bytes.resize(utf16_to_utf8(s.chars(), static_cast<size_t>(s.len), bytes.data()));
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char b : bytes) {
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                     b == '.' || b == '_';
        if (plain) {
            out += static_cast<char16_t>(b);
        } else {
            out += u'%';
            out += static_cast<char16_t>(kHex[b >> 4]);
            out += static_cast<char16_t>(kHex[b & 15]);
        }
    }
    set_top_string(f->stack, out.data(), out.size());
}

namespace {

// The record a digest may be given instead of a string (the layout of the
// package's memory stream): the bytes' address and their count.
struct ByteRecord {
    const uint8_t* memory;
    int32_t size;
};
static_assert(sizeof(ByteRecord) == 8);

// The digest of the popped value, or of `text` (which the caller holds)
// when it is given.
void digest(CallFrame* f, DigestKind kind, const char16_t* name, const RtString* text = nullptr) {
    StackValue& c = pop_cell(f->stack);
    if (!text && c.tag == vt_string) text = &c.str;
    std::string utf8;
    const uint8_t* bytes = nullptr;
    size_t n = 0;
    if (text) {
        utf8.resize(static_cast<size_t>(text->len) * 3);
        utf8.resize(utf16_to_utf8(text->chars(), static_cast<size_t>(text->len), utf8.data()));
        bytes = reinterpret_cast<const uint8_t*>(utf8.data());
        n = utf8.size();
    } else if (c.tag == vt_pointer || c.tag == vt_int) {
        const ByteRecord* r = checked_pointer(static_cast<const ByteRecord*>(c.as_ptr()));
        if (r->size < 0) raise_script_error(std::u16string(name) + u": the record's size is negative.");
        bytes = r->memory;
        n = static_cast<size_t>(r->size);
        if (n > 0) checked_pointer(bytes);
    } else {
        pop_failed(c, vt_string);
    }
    uint8_t out[kMaxDigestBytes];
    int got = system_digest(kind, bytes, n, out);
    if (got < 0) raise_script_error(std::u16string(name) + u": no cryptographic provider on this platform.");
    static const char kHex[] = "0123456789abcdef";
    char16_t hex[2 * kMaxDigestBytes];
    for (int i = 0; i < got; ++i) {
        hex[2 * i] = static_cast<char16_t>(kHex[out[i] >> 4]);
        hex[2 * i + 1] = static_cast<char16_t>(kHex[out[i] & 15]);
    }
    push_string(f->stack, hex, static_cast<size_t>(2 * got));
}

}  // namespace

// Md5(s or record) -> 32 lower-case hexadecimal digits; Sha1 -> 40. The
// empty string when the provider fails.
void std_md5(CallFrame* f) { digest(f, DigestKind::md5, u"Md5"); }
void std_sha1(CallFrame* f) { digest(f, DigestKind::sha1, u"Sha1"); }
void std_md5_source(CallFrame* f, const RtString& s) { digest(f, DigestKind::md5, u"Md5", &s); }
void std_sha1_source(CallFrame* f, const RtString& s) { digest(f, DigestKind::sha1, u"Sha1", &s); }

}  // namespace qob
