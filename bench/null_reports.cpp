// SPDX-License-Identifier: MIT
// Reports that do nothing, so that the machine steps can be timed alone.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "report/subcycle_display.h"

void report_start(const MachineState&) {}
void report_subcycle1(const MachineState&) {}
void report_subcycle2(MachineState&) {}
void report_subcycle3(const MachineState&, Word, uint8_t) {}
void report_subcycle4(const MachineState&, const CycleOutcome&) {}
void report_end(const MachineState&) {}
void reset_reports() {}

char last_fatal_message[512];

void end_program(int status) { exit(status); }

// The bench programs are sound: a fatal error means the bench itself is wrong.
void fatal_error(const char* format, ...) {
    fprintf(stderr, "bench program failed: %s\n", format);
    exit(1);
}
