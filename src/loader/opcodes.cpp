#include "loader/opcodes.h"

#include <cstring>

#include "core/name_hash.h"

namespace qob {

namespace {

// An open-addressed table over the mnemonics' name hashes: the same answer as
// scanning the table in order (mnemonics are unique), without the scan.
struct MnemonicIndex {
    static constexpr unsigned kSize = 512;
    const OpcodeInfo* slot[kSize] = {};
    unsigned char length[kSize] = {};
    uint32_t hash[kSize] = {};
    MnemonicIndex() {
        for (const OpcodeInfo& op : kOpcodes) {
            unsigned i = name_hash(op.mnemonic) & (kSize - 1);
            while (slot[i]) i = (i + 1) & (kSize - 1);
            slot[i] = &op;
            length[i] = static_cast<unsigned char>(std::strlen(op.mnemonic));
            hash[i] = name_hash(op.mnemonic);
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
    uint32_t h = name_hash(mnemonic, n);
    for (unsigned i = h & (MnemonicIndex::kSize - 1);; i = (i + 1) & (MnemonicIndex::kSize - 1)) {
        const OpcodeInfo* op = ix.slot[i];
        if (!op) return nullptr;
        if (ix.hash[i] != h || ix.length[i] != n) continue;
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
