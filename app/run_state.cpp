// SPDX-License-Identifier: MIT
#include "app/run_state.h"

// The final 1, 1 make the first pause point ask; cycle_pause would also count cycles_before_asking
// down to 0.
StepControl step = {0, 0, 0, 0, 0, 0, 0, false, 1, 1};
BreakpointMarks breakpoints;
FaultContext last_fault;

uint64_t cycles_completed() { return machine.cycles + (step.subcycle == 4 ? 1 : 0); }

uint8_t marked_microinstruction() {
    return step.subcycle >= 1 && step.subcycle <= 3 ? machine.fetched_mpc : machine.mpc;
}
