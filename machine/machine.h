// SPDX-License-Identifier: MIT
// The Mic-1 machine: its state and the four subcycles of one cycle.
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

struct DatapathState {
    Word mbr;
    uint16_t mar;  // always 0..4095
    Word a_latch;
    Word b_latch;
    Word c_bus;
    Word alu_out;
    uint16_t read_pending;
    uint16_t write_pending;
};

enum MemoryEvent : uint8_t { MEMORY_NONE = 0, MEMORY_READ = 1, MEMORY_WRITE = 2 };

struct CycleOutcome {
    uint8_t z, n, jumped, memory_event;
};

// Filled by the program file reader; row r is entries r*32 .. r*32+31.
extern uint8_t control_store[CONTROL_STORE_ROWS * MICRO_BITS];
// Set when the program file holds no Mac-1 program.
extern uint8_t microprogram_only;

uint16_t extract_field(int count, int start, const MicroBits& bits);

void fetch_microinstruction(uint8_t mpc, MicroBits& bits);
void decode_microinstruction(const Word registers[], const MicroBits& bits, DatapathState& state,
                             MicroFields& fields);
void execute_subcycle3(DatapathState& state, const MicroFields& fields);
void execute_subcycle4(Word memory[], Word registers[], uint8_t& mpc, DatapathState& state,
                       const MicroFields& fields);
// The four steps above in one call.
void execute_cycle(Word memory[], Word registers[], uint8_t& mpc, MicroBits& bits, DatapathState& state,
                   MicroFields& fields);
// The same, for a run that no pause point can stop (run_unpaused_cycles in
// app/program.cpp).
void execute_unpaused_cycle(Word memory[], Word registers[], uint8_t& mpc, MicroBits& bits, DatapathState& state,
                            MicroFields& fields);
