// SPDX-License-Identifier: MIT
// Where a front end looks at the current pass while the run waits and
// after it has ended: the machine's section (machine/machine.h), the step
// control's (app/step_control.h), and the context of a fault.
#pragma once
#include <cstdint>

#include "app/step_control.h"
#include "machine/machine.h"

constexpr uint8_t SUBCYCLE_AT_END = 5;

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
