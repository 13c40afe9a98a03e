// SPDX-License-Identifier: MIT
// Step control: the step keys, the step modes and the pause points.
#pragma once
#include <cstdint>

#include "app/run_state.h"
#include "app/step_history.h"
#include "machine/machine.h"



// Breakpoints, set by a front end (the desktop sets none): a run that is not
// stopping anyway stops at the cycle pause whose new MPC is a marked
// microinstruction, or that has the MPC at 0 with r0 at a marked Mac-1
// address, as if a key had stopped it.
void clear_breakpoints();
// Drops the marks that name nothing in the program just loaded.
void drop_breakpoints_outside_program(uint8_t micro_count);

// Only the web build runs cycles unpaused (run_unpaused_cycles in
// machine/machine.h): there a wait inside a cycle needs ASYNCIFY's bookkeeping,
// which a second copy of the cycle can do without, and there a poll at a
// pause point may give the thread away, which such cycles must never do.
// Elsewhere the one loop serves, and the pause points do without the test.
#ifdef __EMSCRIPTEN__
constexpr bool CYCLES_RUN_UNPAUSED = true;
#else
constexpr bool CYCLES_RUN_UNPAUSED = false;
#endif
// Whether no pause point can stop the run until a key comes: a free run
// with no breakpoint, no F6, no step back under way, no key or stop request
// waiting and no reason to stop that looks at every pause point.
bool no_pause_can_stop();
// step.pause_points_idle is set while such a run goes on without asking at
// its pause points (run_unpaused_cycles in machine/machine.h): none of them
// can stop it, and in the web build they only note where the run is,
// without a poll.

void reset_step_control();
uint8_t read_step_key();
void wait_for_step_key();
void wait_at_end();
void beep();
// The pause points, which ask whether the run stops there.
void ask_at_subcycle_pause();
void ask_at_cycle_pause(uint8_t new_mpc);

// Whether every pause point asks: while a step mode, a replay, a key or a
// stop request waiting, a quit or a reason that looks at every pause point
// (control/run_control.h) could stop the run at any of them, and always
// for a backend that must be polled at each. Otherwise nothing can stop a free
// run but a key that the backend's next poll finds, or a breakpoint: only
// every backend_cycles_between_polls()-th cycle pause asks, and a quit from
// a signal is seen there. Each pause point that asks sets both again
// (step.pause_points_ask, step.cycles_before_asking).
inline void ask_at_next_pause_point() { step.pause_points_ask = 1; }

// The pause after the report of subcycle 1, 2 or 3, or with 0 the start
// pause. Inline, so that one that need not ask is a store and a test in the
// cycle itself, not a call (in the web build into the copy that ASYNCIFY's
// bookkeeping slows).
inline void subcycle_pause(uint8_t subcycle) {
    step.subcycle = subcycle;
    if (CYCLES_RUN_UNPAUSED && step.pause_points_idle) return;
    if (step.pause_points_ask) ask_at_subcycle_pause();
}

// Whether the cycle pause with this new MPC stands at a breakpoint: on the
// microinstruction, or at MPC 0 on the Mac-1 instruction r0 names.
inline bool at_breakpoint(uint8_t new_mpc) {
    if (breakpoints.micro[new_mpc]) return true;
    Word pc = machine.registers[0];
    return new_mpc == 0 && !machine.store.microprogram_only && pc >= 0 && pc < MEMORY_WORDS && breakpoints.mac1[pc];
}

// The breakpoints are looked at in every cycle.
inline void cycle_pause(uint8_t new_mpc) {
    step.subcycle = 4;
    if (new_mpc == 0) step.mac1_pc = machine.registers[0];
    if (CYCLES_RUN_UNPAUSED && step.pause_points_idle) return;
    if (--step.cycles_before_asking > 0 && !step.pause_points_ask && !at_breakpoint(new_mpc)) return;
    ask_at_cycle_pause(new_mpc);
}
