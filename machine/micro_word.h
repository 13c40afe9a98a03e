// SPDX-License-Identifier: MIT
// The words the machine and the instruction set share: a machine word, a
// microinstruction's bits and its fields, and the machine's sizes.
#pragma once
#include <cstdint>

using Word = int16_t;

constexpr int CONTROL_STORE_ROWS = 120;
constexpr int MICRO_BITS = 32;
constexpr int MEMORY_WORDS = 41;       // 0..19 Mac-1 program, 20..40 data
constexpr int FIRST_DATA_WORD = 20;
constexpr int LAST_DATA_WORD = 40;
constexpr int REGISTER_COUNT = 16;

// One entry per microinstruction bit, leftmost (AMUX) first. Entries are
// normally 0 or 1, but the program file may put any byte here.
struct MicroBits {
    uint8_t bit[MICRO_BITS];
};

struct MicroFields {
    uint8_t amux, cond, alu, sh, mbr, mar, rd, wr, enc, c, b, a, addr;
};

// The field of count bits from bit start, leftmost bit first.
inline uint16_t extract_field(int count, int start, const MicroBits& bits) {
    uint16_t value = bits.bit[start];
    for (int i = 1; i < count; i++) value = uint16_t(2 * value + bits.bit[start + i]);
    return value;
}
