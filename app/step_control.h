// SPDX-License-Identifier: MIT
// Step control: the step keys, the step modes and the pause points.
#pragma once
#include <cstdint>

#include "app/run_state.h"
#include "machine/machine.h"

extern uint8_t pause_each_subcycle;
extern uint8_t pause_each_cycle;
extern uint8_t pause_at_mpc_zero;
extern uint8_t restart_requested;

// Step key codes; STEP_QUIT stands for a closed window or a signal, STEP_BACK
// for a step back asked by a front end (never a key of the desktop).
enum StepKey : uint8_t { STEP_OTHER = 0, STEP_F1 = 1, STEP_F2, STEP_F3, STEP_F4, STEP_F5, STEP_F6, STEP_QUIT, STEP_BACK };

// Breakpoints, set by a front end (the desktop sets none): a run that is not
// stopping anyway stops at the cycle pause whose new MPC is a marked
// microinstruction, or that has the MPC at 0 with r0 at a marked Mac-1
// address, as if a key had stopped it.
extern uint8_t micro_breakpoint[256];
extern uint8_t mac1_breakpoint[MEMORY_WORDS];
void clear_breakpoints();
// Drops the marks that name nothing in the program just loaded.
void drop_breakpoints_outside_program(uint8_t micro_count);

// Only the web build runs cycles unpaused (run_unpaused_cycles in
// program.cpp): there a wait inside a cycle needs ASYNCIFY's bookkeeping,
// which a second copy of the cycle can do without, and there a poll at a
// pause point may give the thread away, which such cycles must never do.
// Elsewhere the one loop serves, and the pause points do without the test.
#ifdef __EMSCRIPTEN__
constexpr bool CYCLES_RUN_UNPAUSED = true;
#else
constexpr bool CYCLES_RUN_UNPAUSED = false;
#endif
// Whether no pause point can stop the run until a key comes: a free run
// with no breakpoint, no F6, no step back under way and no key waiting.
bool no_pause_can_stop();
// Set while such a run goes on without asking at its pause points
// (run_unpaused_cycles in program.cpp): none of them can stop it, and in
// the web build they only note where the run is, without a poll.
extern bool pause_points_idle;

void reset_step_control();
uint8_t read_step_key();
void wait_for_step_key();
void wait_at_end();
void beep();
// The pause points, which ask whether the run stops there.
void ask_at_subcycle_pause();
void ask_at_cycle_pause(uint8_t new_mpc);

// The pause after the report of subcycle 1, 2 or 3, or with 0 the start
// pause. Inline, so that an idle pause point is a store in the cycle itself,
// not a call into the copy that ASYNCIFY's bookkeeping slows.
inline void subcycle_pause(uint8_t subcycle) {
    run.subcycle = subcycle;
    if (CYCLES_RUN_UNPAUSED && pause_points_idle) return;
    ask_at_subcycle_pause();
}

inline void cycle_pause(uint8_t new_mpc) {
    run.subcycle = 4;
    if (new_mpc == 0) run.mac1_pc = run.registers[0];
    if (CYCLES_RUN_UNPAUSED && pause_points_idle) return;
    ask_at_cycle_pause(new_mpc);
}
