// SPDX-License-Identifier: MIT
// The machine state of the current pass, where a front end can look at it
// while the run waits and after it has ended, and the context of a fault.
#pragma once
#include <cstdint>

#include "machine/machine.h"

struct RunState {
    Word memory[MEMORY_WORDS];
    Word registers[REGISTER_COUNT];
    DatapathState datapath;
    MicroFields fields;
    alignas(32) MicroBits bits;  // see same_bits in machine/machine.cpp
    uint8_t mpc;
    uint8_t micro_count;
    // The microinstruction the cycle under way fetched.
    uint8_t fetched_mpc;
    // Where the run stands: 0 at the start pause, 1 to 4 after that
    // subcycle's report, SUBCYCLE_AT_END at the end wait.
    uint8_t subcycle;
    // r0 when the MPC was last 0: with the bundled interpreter, the address
    // of the Mac-1 instruction being executed.
    Word mac1_pc;
    // Set from the first fetch of a pass until its cycle loop ends.
    uint8_t cycling;
};

constexpr uint8_t SUBCYCLE_AT_END = 5;

extern RunState run;

// The microinstruction a listing marks at the current wait: the one in
// progress after subcycles 1 to 3, otherwise the one the MPC names (which
// may lie past the end of the microprogram).
uint8_t marked_microinstruction();

// Cycles completed: at the pause after subcycle 4 its cycle counts already.
uint64_t cycles_completed();

// What was executing when a fatal error ended a run; valid is 0 for an
// error outside the cycle loop (the command line, the program file).
struct FaultContext {
    uint8_t valid;
    uint64_t cycle;  // counted from 1
    uint8_t micro_address;
    MicroBits bits;
    uint8_t mac1_valid;       // a Mac-1 program is loaded
    Word mac1_address;        // the interpreter's pc when the MPC was last 0
    uint8_t mac1_word_valid;  // mac1_address names a memory word
    Word mac1_word;
};

extern FaultContext last_fault;
