// SPDX-License-Identifier: MIT
// Reports that do nothing, so that the machine steps can be timed alone.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "screen/subcycle_display.h"

void report_start(const Word[], const Word[]) {}
void report_subcycle1(uint8_t) {}
void report_subcycle2(const DatapathState&, const MicroFields&) {}
void report_subcycle3(Word, uint8_t, const DatapathState&) {}
void report_subcycle4(const CycleOutcome&, uint8_t, const DatapathState&, const MicroFields&) {}
void report_end(const Word[], const Word[]) {}
void reset_reports() {}

char last_fatal_message[512];

void end_program(int status) { exit(status); }

// The bench programs are sound: a fatal error means the bench itself is wrong.
void fatal_error(const char* format, ...) {
    fprintf(stderr, "bench program failed: %s\n", format);
    exit(1);
}
