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
    MnemonicIndex() {
        for (const OpcodeInfo& op : kOpcodes) {
            unsigned i = name_hash(op.mnemonic) & (kSize - 1);
            while (slot[i]) i = (i + 1) & (kSize - 1);
            slot[i] = &op;
        }
    }
};

const MnemonicIndex& index() {
    static const MnemonicIndex ix;
    return ix;
}

}  // namespace

const OpcodeInfo* find_opcode(const char* mnemonic) {
    if (!mnemonic || !*mnemonic) return nullptr;
    const MnemonicIndex& ix = index();
    for (unsigned i = name_hash(mnemonic) & (MnemonicIndex::kSize - 1);; i = (i + 1) & (MnemonicIndex::kSize - 1)) {
        const OpcodeInfo* op = ix.slot[i];
        if (!op) return nullptr;
        if (op->mnemonic[0] == mnemonic[0] && std::strcmp(op->mnemonic, mnemonic) == 0) return op;
    }
}

const OpcodeInfo* opcode_info(int number) {
    if (number < 1 || number > kOpcodeCount) return nullptr;
    return &kOpcodes[number - 1];
}

}  // namespace qob
