// SPDX-License-Identifier: MIT
#include "machine/instruction_set.h"

#include <initializer_list>

// Converts between the header's tables and what the tools read and write: fields to row bits,
// words to instructions, names to entries. Searches go through a table in order and return the
// first match, ignoring ASCII case in names. A miss gives nullptr, or -1 for a register.
static char lower_case(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

static bool same_name(const char* a, const char* b) {
    while (*a && lower_case(*a) == lower_case(*b)) a++, b++;
    return *a == 0 && *b == 0;
}

void put_field(MicroBits& bits, const MicroField& field, int value) {
    // Most significant bit first; bits beyond the width are lost, so 5 in a field of width 2 is
    // written as 0, 1.
    for (int i = 0; i < field.width; i++)
        bits.bit[field.first_bit + i] = uint8_t((value >> (field.width - 1 - i)) & 1);
}

void encode_fields(const MicroFields& fields, MicroBits& bits) {
    for (const MicroField& field : micro_fields) put_field(bits, field, fields.*field.value);
}

const MicroField* find_micro_field(const char* name) {
    for (const MicroField& field : micro_fields)
        if (same_name(field.name, name)) return &field;
    return nullptr;
}

uint16_t operand_mask(OperandKind kind) {
    switch (kind) {
        case OPERAND_NONE: return 0;
        case OPERAND_CONSTANT8: return 0x00FF;
        default: return 0x0FFF;
    }
}

const Mac1Instruction* decode_mac1_word(uint16_t word) {
    // 0xFC05 without its 8 operand bits is 0xFC00, INSP; 0xF001 matches nothing, as PSHI has no
    // operand bits to clear.
    for (const Mac1Instruction& instruction : mac1_instructions)
        if ((word & ~operand_mask(instruction.operand)) == instruction.bits) return &instruction;
    return nullptr;
}

const Mac1Instruction* find_mac1_instruction(const char* mnemonic) {
    for (const Mac1Instruction& instruction : mac1_instructions)
        if (same_name(instruction.mnemonic, mnemonic)) return &instruction;
    return nullptr;
}

int find_register(const char* name) {
    for (int r = 0; r < REGISTER_COUNT; r++) {
        const RegisterName& entry = register_table[r];
        // Constants are tried before numbers: "1" is register 6, not r1.
        for (const char* spelling : {entry.name, entry.constant, entry.also})
            if (spelling && same_name(spelling, name)) return r;
    }
    // r0..r15, without leading zeros
    if (lower_case(name[0]) != 'r' || name[1] < '0' || name[1] > '9') return -1;
    if (name[2] == 0) return name[1] - '0';
    if (name[1] == '0' || name[2] < '0' || name[2] > '9' || name[3] != 0) return -1;
    // r12 gives 12, while r16 gives 16 and is refused.
    int number = 10 * (name[1] - '0') + (name[2] - '0');
    return number < REGISTER_COUNT ? number : -1;
}
