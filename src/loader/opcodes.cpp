#include "loader/opcodes.h"

#include <cstring>

namespace qob {

const OpcodeInfo* find_opcode(const char* mnemonic) {
    if (!mnemonic || !*mnemonic) return nullptr;
    for (const OpcodeInfo& op : kOpcodes)
        if (op.mnemonic[0] == mnemonic[0] && std::strcmp(op.mnemonic, mnemonic) == 0) return &op;
    return nullptr;
}

const OpcodeInfo* opcode_info(int number) {
    if (number < 1 || number > kOpcodeCount) return nullptr;
    return &kOpcodes[number - 1];
}

}  // namespace qob
