// SPDX-License-Identifier: MIT
// The seven reports: what each subcycle shows, logs and where it pauses.
#pragma once
#include "machine/machine.h"

void report_start(const MachineState& m);
void report_subcycle1(const MachineState& m);
void report_subcycle2(MachineState& m);
void report_subcycle3(const MachineState& m, Word amux_output, uint8_t mar_loaded);
void report_subcycle4(const MachineState& m, const CycleOutcome& outcome);
void report_end(const MachineState& m);

// Forgets what an earlier program drew, for a fresh screen.
void reset_reports();
