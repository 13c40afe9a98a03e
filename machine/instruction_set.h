// SPDX-License-Identifier: MIT
// The instruction set in one place: the fields of a microinstruction, the
// Mac-1 instructions of the bundled interpreter and its register names. The
// machine decodes with it; the assembler, the listing and any disassembler
// read and write with it. A renamed field is one edit here; a new Mac-1
// instruction is an entry here for the tools and microcode in the
// interpreter (examples/src/interpreter.mic), which alone runs it. The
// texts the trace log and the window print are their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "machine/micro_word.h"

// ---- Microinstruction fields, leftmost (AMUX) first

struct MicroField {
    const char* name;  // as the assembler's "fields" statement writes it
    uint8_t first_bit;
    uint8_t width;
    uint8_t MicroFields::*value;
    const char* words;  // what its values do, for an editor's help
};

constexpr int MICRO_FIELD_COUNT = 13;

inline constexpr MicroField micro_fields[MICRO_FIELD_COUNT] = {
    {"amux", 0, 1, &MicroFields::amux, "the ALU's left input: 0 the A latch, 1 MBR"},
    {"cond", 1, 2, &MicroFields::cond, "the jump to ADDR: 0 none, 1 if N, 2 if Z, 3 always"},
    {"alu", 3, 2, &MicroFields::alu, "the ALU: 0 A + B, 1 A AND B, 2 A (passed), 3 NOT A"},
    {"sh", 5, 2, &MicroFields::sh, "the shifter: 0 none, 1 right 1 bit, 2 left 1 bit"},
    {"mbr", 7, 1, &MicroFields::mbr, "1: MBR loaded from the shifter"},
    {"mar", 8, 1, &MicroFields::mar, "1: MAR loaded from the B latch"},
    {"rd", 9, 1, &MicroFields::rd, "1: a memory read (two microinstructions in a row)"},
    {"wr", 10, 1, &MicroFields::wr, "1: a memory write (two microinstructions in a row)"},
    {"enc", 11, 1, &MicroFields::enc, "1: register C loaded from the shifter"},
    {"c", 12, 4, &MicroFields::c, "the register the C bus writes (with ENC)"},
    {"b", 16, 4, &MicroFields::b, "the register on the B bus"},
    {"a", 20, 4, &MicroFields::a, "the register on the A bus"},
    {"addr", 24, 8, &MicroFields::addr, "the microinstruction a jump goes to"}};

// The field that holds the jump target: the one a label can fill.
constexpr int ADDR_FIELD = MICRO_FIELD_COUNT - 1;

// The value of a field, read most significant entry first. Entries above 1
// (the program file allows any byte) make values past the field's width.
inline uint16_t field_value(const MicroBits& bits, const MicroField& field) {
    return extract_field(field.width, field.first_bit, bits);
}

// Every field of a row, as the machine decodes it. The fields are taken one
// by one at compile time, so that each becomes a few loads with constant
// offsets, as fast as a decode written out by hand.
template <size_t... Field>
inline void decode_each_field(const MicroBits& bits, MicroFields& fields, std::index_sequence<Field...>) {
    ((fields.*micro_fields[Field].value = uint8_t(field_value(bits, micro_fields[Field]))), ...);
}

inline void decode_fields(const MicroBits& bits, MicroFields& fields) {
    decode_each_field(bits, fields, std::make_index_sequence<MICRO_FIELD_COUNT>());
}

// The datapath's names a microinstruction's assignments write or read
// besides the registers: what each means on either side of :=, for an
// editor's help (the fields above name the bits they set).
struct MicroName {
    const char* name;
    const char* target;  // NAME := VALUE
    const char* source;  // NAME as an ALU input, or nullptr: it is none
};

inline constexpr MicroName micro_names[] = {
    {"mar", "MAR loaded from the B latch: the address of the next rd or wr (the mar field)", nullptr},
    {"mbr", "MBR loaded from the shifter: the word the next wr writes (the mbr field)",
     "MBR, the word the last rd read from memory: the ALU's left input through the A multiplexer (amux 1)"},
    {"alu", "the ALU's result only sets N and Z: no register is loaded", nullptr}};

// Writes one field's value into a row as entries 0 and 1.
void put_field(MicroBits& bits, const MicroField& field, int value);
// Writes every field of a row.
void encode_fields(const MicroFields& fields, MicroBits& bits);
// The field of that name (lower case), or nullptr.
const MicroField* find_micro_field(const char* name);

// ---- Mac-1 instructions

// What an instruction's operand means; the assembler warns by it, and a
// disassembler can say it in words.
enum OperandKind : uint8_t {
    OPERAND_NONE,
    OPERAND_ADDRESS,      // a memory word: m[x]
    OPERAND_JUMP_TARGET,  // an instruction's word: pc := x
    OPERAND_CONSTANT,     // the value itself, 12 bits
    OPERAND_SP_OFFSET,    // m[sp + x]
    OPERAND_CONSTANT8,    // the value itself, 8 bits
};

struct Mac1Instruction {
    const char* mnemonic;  // upper case, as the listing writes it
    uint16_t bits;         // the word with operand 0
    OperandKind operand;
    const char* words;  // what it does under the bundled interpreter; x or y is the operand
};

// A new instruction is one more entry here; the count follows.
inline constexpr Mac1Instruction mac1_instructions[] = {
    {"LODD", 0x0000, OPERAND_ADDRESS, "ac := m[x]"},
    {"STOD", 0x1000, OPERAND_ADDRESS, "m[x] := ac"},
    {"ADDD", 0x2000, OPERAND_ADDRESS, "ac := ac + m[x]"},
    {"SUBD", 0x3000, OPERAND_ADDRESS, "ac := ac - m[x]"},
    {"JPOS", 0x4000, OPERAND_JUMP_TARGET, "if ac >= 0 then pc := x"},
    {"JZER", 0x5000, OPERAND_JUMP_TARGET, "if ac = 0 then pc := x"},
    {"JUMP", 0x6000, OPERAND_JUMP_TARGET, "pc := x"},
    {"LOCO", 0x7000, OPERAND_CONSTANT, "ac := x (a constant 0..4095)"},
    {"LODL", 0x8000, OPERAND_SP_OFFSET, "ac := m[sp + x]"},
    {"STOL", 0x9000, OPERAND_SP_OFFSET, "m[sp + x] := ac"},
    {"ADDL", 0xA000, OPERAND_SP_OFFSET, "ac := ac + m[sp + x]"},
    {"SUBL", 0xB000, OPERAND_SP_OFFSET, "ac := ac - m[sp + x]"},
    {"JNEG", 0xC000, OPERAND_JUMP_TARGET, "if ac < 0 then pc := x"},
    {"JNZE", 0xD000, OPERAND_JUMP_TARGET, "if ac != 0 then pc := x"},
    {"CALL", 0xE000, OPERAND_JUMP_TARGET, "sp := sp - 1; m[sp] := pc; pc := x"},
    {"PSHI", 0xF000, OPERAND_NONE, "sp := sp - 1; m[sp] := m[ac]"},
    {"POPI", 0xF200, OPERAND_NONE, "m[ac] := m[sp]; sp := sp + 1"},
    {"PUSH", 0xF400, OPERAND_NONE, "sp := sp - 1; m[sp] := ac"},
    {"POP", 0xF600, OPERAND_NONE, "ac := m[sp]; sp := sp + 1"},
    {"RETN", 0xF800, OPERAND_NONE, "pc := m[sp]; sp := sp + 1"},
    {"SWAP", 0xFA00, OPERAND_NONE, "ac and sp exchanged"},
    {"INSP", 0xFC00, OPERAND_CONSTANT8, "sp := sp + y (a constant 0..255)"},
    {"DESP", 0xFE00, OPERAND_CONSTANT8, "sp := sp - y (a constant 0..255)"},
    {"HALT", 0xFF00, OPERAND_NONE, "the run ends"}};
constexpr int MAC1_INSTRUCTION_COUNT = int(sizeof mac1_instructions / sizeof mac1_instructions[0]);

// The bits of a word that hold the operand: 12, 8 or none.
uint16_t operand_mask(OperandKind kind);
// The instruction a word encodes, or nullptr when it is none.
const Mac1Instruction* decode_mac1_word(uint16_t word);
// The instruction of that mnemonic, in any case, or nullptr.
const Mac1Instruction* find_mac1_instruction(const char* mnemonic);

// ---- Registers, as the bundled interpreter uses them

struct RegisterName {
    const char* name;      // nullptr: known by its number (r5) or its constant
    const char* constant;  // the constant it holds, as an ALU input is written
    const char* also;      // one more spelling of it, or nullptr
    Word initial;          // its value unless a source sets it
    const char* words;     // its use in the bundled interpreter
};

inline constexpr RegisterName register_table[REGISTER_COUNT] = {
    {"pc", nullptr, nullptr, 0, "the address of the next Mac-1 instruction"},
    {"ac", nullptr, nullptr, 0, "the accumulator"},
    {"sp", nullptr, nullptr, 0, "the stack pointer: the address of the top item (the stack grows down)"},
    {"ir", nullptr, nullptr, 0, "the instruction being executed"},
    {"tir", nullptr, nullptr, 0, "ir shifted left while the opcode is decoded"},
    {nullptr, "0", nullptr, 0, "the constant 0"},
    {nullptr, "1", "+1", 1, "the constant 1"},
    {nullptr, "-1", nullptr, -1, "the constant -1"},
    {"amask", nullptr, nullptr, 4095, "4095: the 12-bit address field"},
    {"smask", nullptr, nullptr, 255, "255: the 8-bit constant of INSP and DESP"},
    {"a", nullptr, nullptr, 0, "scratch"},
    {"b", nullptr, nullptr, 0, "scratch"},
    {"c", nullptr, nullptr, 0, "scratch"},
    {"d", nullptr, nullptr, 0, "scratch"},
    {"e", nullptr, nullptr, 0, "scratch"},
    {"f", nullptr, nullptr, 0, "scratch"}};

// The number of a register written by name, constant or as r0..r15, in any
// case; -1 when there is none.
int find_register(const char* name);
