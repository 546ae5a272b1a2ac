#include "loader/opcodes.h"

#include <cstring>


namespace qob {

namespace {

// A cheap key from a mnemonic's length and three of its characters.
inline unsigned mnemonic_key(const char* s, size_t n) {
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    return static_cast<unsigned>(n * 0x9Eu + u[0] * 0x3Bu + u[n - 1] * 0x11u + u[n / 2] * 0x07u + u[n > 1 ? 1 : 0]);
}

// An open-addressed table over the mnemonics' keys: the same answer as
// scanning the table in order (mnemonics are unique), without the scan.
struct MnemonicIndex {
    static constexpr unsigned kSize = 512;
    const OpcodeInfo* slot[kSize] = {};
    unsigned char length[kSize] = {};
    MnemonicIndex() {
        for (const OpcodeInfo& op : kOpcodes) {
            unsigned i = mnemonic_key(op.mnemonic, std::strlen(op.mnemonic)) & (kSize - 1);
            while (slot[i]) i = (i + 1) & (kSize - 1);
            slot[i] = &op;
            length[i] = static_cast<unsigned char>(std::strlen(op.mnemonic));
        }
    }
};

const MnemonicIndex& index() {
    static const MnemonicIndex ix;
    return ix;
}

}  // namespace

const OpcodeInfo* find_opcode(const char* mnemonic) {
    return mnemonic ? find_opcode(mnemonic, std::strlen(mnemonic)) : nullptr;
}

const OpcodeInfo* find_opcode(const char* mnemonic, size_t n) {
    if (n == 0 || n > 16) return nullptr;
    const MnemonicIndex& ix = index();
    for (unsigned i = mnemonic_key(mnemonic, n) & (MnemonicIndex::kSize - 1);; i = (i + 1) & (MnemonicIndex::kSize - 1)) {
        const OpcodeInfo* op = ix.slot[i];
        if (!op) return nullptr;
        if (ix.length[i] != n) continue;
        size_t k = 0;
        while (k < n && op->mnemonic[k] == mnemonic[k]) ++k;
        if (k == n) return op;
    }
}

const OpcodeInfo* opcode_info(int number) {
    if (number < 1 || number > kOpcodeCount) return nullptr;
    return &kOpcodes[number - 1];
}

}  // namespace qob
