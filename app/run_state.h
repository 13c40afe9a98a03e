// SPDX-License-Identifier: MIT
// The sections of app: the step control's and the breakpoints, and the
// context of a fault. A front end looks at them, and at the machine's
// section (machine/machine.h), while the run waits and after it has ended.
#pragma once
#include <cstdint>

#include "machine/machine.h"

constexpr uint8_t SUBCYCLE_AT_END = 5;

// The step control's section: the step mode, where the run stands, and
// whether the pause points ask. Changed here (the step keys, the pause
// points), by the reports (report_start sets the step mode of a fresh
// pass, the pause points where the run stands) and by the run loop in
// program.cpp (a pass's start and end).
struct StepControl {
    uint8_t pause_each_subcycle;
    uint8_t pause_each_cycle;
    uint8_t pause_at_mpc_zero;
    uint8_t restart_requested;
    // Where the run stands: 0 at the start pause, 1 to 4 after that
    // subcycle's report, SUBCYCLE_AT_END at the end wait.
    uint8_t subcycle;
    // Set from the first fetch of a pass until its cycle loop ends.
    uint8_t cycling;
    // r0 when the MPC was last 0: with the bundled interpreter, the address
    // of the Mac-1 instruction being executed.
    Word mac1_pc;
    // See no_pause_can_stop and ask_at_next_pause_point below.
    bool pause_points_idle;
    uint8_t pause_points_ask;
    int32_t cycles_before_asking;
};
extern StepControl step;

// Set by a front end only, and kept across passes and programs.
struct BreakpointMarks {
    uint8_t micro[256];
    uint8_t mac1[MEMORY_WORDS];
};
extern BreakpointMarks breakpoints;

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
