// Opcode numbers, mnemonics and operand kinds, all generated from opcodes.def.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

enum Opcode : uint8_t {
    op_none = 0,
#define OPCODE(num, ident, mnem, kind) ident = num,
#include "loader/opcodes.def"
#undef OPCODE
};

enum OperandKind : uint8_t {
    kind_none = 0,
    kind_method = 1,
    kind_two_names = 2,
    kind_literal = 3,
    kind_hashed_name = 4,
    kind_int = 5,
    kind_name_number = 6,
    kind_count = 7,
    kind_field = 9,
    kind_size = 10,
    kind_com_call = 11,
    kind_std = 12,
    kind_name_number2 = 13,
};

struct OpcodeInfo {
    uint8_t number;
    const char* mnemonic;
    uint8_t kind;
};

constexpr OpcodeInfo kOpcodes[] = {
#define OPCODE(num, ident, mnem, kind) {num, mnem, kind},
#include "loader/opcodes.def"
#undef OPCODE
};

constexpr int kOpcodeCount = sizeof(kOpcodes) / sizeof(kOpcodes[0]);
static_assert(kOpcodeCount == 131, "the instruction set has 131 opcodes");

// Lookup by exact mnemonic (a hashed table made at compile time); nullptr
// for an unknown mnemonic.
const OpcodeInfo* find_opcode(const char* mnemonic);
const OpcodeInfo* find_opcode(const char* mnemonic, size_t length);
// First entry with this number, or nullptr.
const OpcodeInfo* opcode_info(int number);

}  // namespace qob
