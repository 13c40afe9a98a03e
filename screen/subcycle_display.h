// SPDX-License-Identifier: MIT
// The seven reports: what each subcycle shows, logs and where it pauses.
#pragma once
#include "machine/machine.h"

// When set, every report returns at once: no picture, no log, no pause. For
// a tool that runs the machine's steps on its own, many runs in a second.
extern bool reports_off;

void report_start(const Word memory[], const Word registers[]);
void report_subcycle1(uint8_t mpc);
void report_subcycle2(const DatapathState& state, const MicroFields& fields);
void report_subcycle3(Word amux_output, uint8_t mar_loaded, const DatapathState& state);
void report_subcycle4(const CycleOutcome& outcome, uint8_t new_mpc, const DatapathState& state,
                      const MicroFields& fields);
void report_end(const Word memory[], const Word registers[]);

// Forgets what an earlier program drew, for a fresh screen.
void reset_reports();

// The kind of program whose texts stand on the screen (-1 for none yet), kept
// with a copy of the picture so that drawing goes on from that copy alike.
int program_kind_shown();
void restore_program_kind_shown(int kind);
