// NameHash: the 32-bit identity of every name the loader and the library look up.
//   h := rotl(h, 7) + c
// over the bytes of a name taken as *signed* 8-bit values, or over UTF-16 code
// units taken as unsigned 16-bit values. The two forms agree for ASCII names.
// Names are identified by the hash alone: the first record with a matching hash
// wins, and no text is compared afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

constexpr uint32_t rotl7(uint32_t h) { return (h << 7) | (h >> 25); }

constexpr uint32_t name_hash(const char* s) {
    uint32_t h = 0;
    if (!s) return 0;
    for (; *s; ++s) h = rotl7(h) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*s)));
    return h;
}

constexpr uint32_t name_hash(const char* s, size_t n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) h = rotl7(h) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[i])));
    return h;
}

constexpr uint32_t name_hash(const char16_t* s, size_t n) {
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i) h = rotl7(h) + static_cast<uint32_t>(s[i]);
    return h;
}

static_assert(name_hash("abc") == 0x00187163u);
static_assert(name_hash("Abs") == 0x00107173u);
static_assert(name_hash("crlf") == 0x0C7CB666u);
static_assert(name_hash("") == 0u);

}  // namespace qob
