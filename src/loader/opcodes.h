// Opcode numbers, mnemonics, operand kinds, properties and meanings, all
// generated from opcodes.def. Code that needs to know whether an opcode jumps,
// names a slot, ends a method or has its operand linked later asks here, so
// no other file lists opcodes by range or by name for it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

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
};

// The properties column of opcodes.def.
enum OpcodeProperty : uint16_t {
    p_jump = 1 << 0,
    p_ends = 1 << 1,
    p_no_effect = 1 << 2,
    p_linked = 1 << 3,
    p_slot = 1 << 4,
    p_slot_byte = 1 << 5,
    p_slot_implied = 1 << 6,
    p_slot_string = 1 << 7,
    p_slot_any = 1 << 8,
};
constexpr uint16_t kSlotProperties = p_slot | p_slot_byte | p_slot_implied | p_slot_string | p_slot_any;

enum Opcode : uint8_t {
    op_none = 0,
#define OPCODE(num, ident, mnem, kind, props, meaning) ident = num,
#include "loader/opcodes.def"
#undef OPCODE
};

struct OpcodeInfo {
    uint8_t number;
    const char* mnemonic;
    uint8_t kind;
    uint16_t props;
    const char* meaning;
};

constexpr OpcodeInfo kOpcodes[] = {
#define OPCODE(num, ident, mnem, kind, props, meaning) {num, mnem, kind, props, meaning},
#include "loader/opcodes.def"
#undef OPCODE
};

constexpr int kOpcodeCount = sizeof(kOpcodes) / sizeof(kOpcodes[0]);
static_assert(kOpcodeCount == 131, "the instruction set has 131 opcodes");

// Entry i is opcode i + 1: every table built from opcodes.def by position
// (the dispatch table, opcode_info) relies on it.
constexpr bool opcodes_in_number_order() {
    for (int i = 0; i < kOpcodeCount; ++i)
        if (kOpcodes[i].number != i + 1) return false;
    return true;
}
static_assert(opcodes_in_number_order(), "opcodes.def lists the opcodes 1..131 in number order");

// Lookup by exact mnemonic (a hashed table made at compile time); nullptr
// for an unknown mnemonic.
const OpcodeInfo* find_opcode(const char* mnemonic);
const OpcodeInfo* find_opcode(const char* mnemonic, size_t length);
// The entry of an opcode 1..131, or nullptr.
constexpr const OpcodeInfo* opcode_info(int number) {
    return number >= 1 && number <= kOpcodeCount ? &kOpcodes[number - 1] : nullptr;
}

constexpr uint16_t opcode_props(int number) {
    const OpcodeInfo* op = opcode_info(number);
    return op ? op->props : 0;
}
constexpr bool is_jump(int number) { return (opcode_props(number) & p_jump) != 0; }
constexpr bool ends_method(int number) { return (opcode_props(number) & p_ends) != 0; }
constexpr bool has_slot(int number) { return (opcode_props(number) & kSlotProperties) != 0; }

// How an instruction's slot operand is used.
enum SlotUse : uint8_t { use_none, use_value, use_string, use_any };
constexpr SlotUse slot_use(int number) {
    uint16_t p = opcode_props(number);
    if (p & p_slot_string) return use_string;
    if (p & p_slot_any) return use_any;
    if (p & (p_slot | p_slot_byte | p_slot_implied)) return use_value;
    return use_none;
}
// The slot an instruction of this opcode names, given its operand: the
// operand, its low 8 bits (inc, dec) or the slot in the opcode (inc_0 ...).
constexpr int slot_operand(int number, int32_t operand) {
    uint16_t p = opcode_props(number);
    if (p & p_slot_byte) return operand & 0xFF;
    if (p & p_slot_implied) return number - op_inc_0;
    return operand;
}

}  // namespace qob
