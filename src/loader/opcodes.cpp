#include "loader/opcodes.h"

#include <cstdint>

#include "loader/name_index.h"

namespace qob {

namespace {

// A cheap key from a mnemonic's length and four of its characters.
constexpr unsigned mnemonic_key(const char* s, size_t n) {
    auto u = [s](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])); };
    return static_cast<unsigned>(n * 0x9Eu + u(0) * 0x3Bu + u(n - 1) * 0x11u + u(n / 2) * 0x07u + u(n > 1 ? 1 : 0));
}

// An open-addressed table over the mnemonics' keys, made at compile time:
// the same answer as scanning the table in order (mnemonics are unique),
// without the scan. A slot keeps the whole key, so that a probe rarely
// compares text that cannot match.
struct MnemonicIndex {
    static constexpr unsigned kSize = 512;
    const OpcodeInfo* slot[kSize] = {};
    unsigned key[kSize] = {};
    unsigned char length[kSize] = {};
    constexpr MnemonicIndex() {
        for (const OpcodeInfo& op : kOpcodes) {
            size_t n = name_length(op.mnemonic);
            unsigned k = mnemonic_key(op.mnemonic, n);
            unsigned i = k & (kSize - 1);
            while (slot[i]) i = (i + 1) & (kSize - 1);
            slot[i] = &op;
            key[i] = k;
            length[i] = static_cast<unsigned char>(n);
        }
    }
};

constexpr MnemonicIndex kIndex;

inline uint32_t load32(const char* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

}  // namespace

const OpcodeInfo* find_opcode(const char* mnemonic) {
    return mnemonic ? find_opcode(mnemonic, name_length(mnemonic)) : nullptr;
}

const OpcodeInfo* find_opcode(const char* mnemonic, size_t n) {
    if (n == 0 || n > 16) return nullptr;
    unsigned k = mnemonic_key(mnemonic, n);
    for (unsigned i = k & (MnemonicIndex::kSize - 1);; i = (i + 1) & (MnemonicIndex::kSize - 1)) {
        const OpcodeInfo* op = kIndex.slot[i];
        if (!op) return nullptr;
        if (kIndex.key[i] != k || kIndex.length[i] != n) continue;
        const char* m = op->mnemonic;
        size_t c = 0;
        while (c + 4 <= n && load32(m + c) == load32(mnemonic + c)) c += 4;
        while (c < n && m[c] == mnemonic[c]) ++c;
        if (c == n) return op;
    }
}

}  // namespace qob
