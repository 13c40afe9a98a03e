// SPDX-License-Identifier: MIT
// The ways a run ends or starts its pass again, and the options that decide
// how an ending shows: every folder ends through fatal_error or
// end_program, and all of them come back to the run loop
// (app/program.cpp) or to a guarded body's caller.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// How a tool wants a run: each tool says it here, and nothing else switches
// the core's behaviour. The defaults are MIC1's.
struct RunOptions {
    // A fatal error and a run cut short by cycle_limit only keep their
    // message in last_fatal_message: no BEL, nothing on standard error. For
    // a tool that runs many programs in one process and reports each ending
    // itself.
    bool quiet_endings = false;
    // Off, the run has no reports: no picture, no log, no pause; its cycles
    // are silent ones (machine/machine.h).
    bool reports = true;
    // Off, nothing is drawn into the frame (mic1run, mic1test): the drawing
    // calls only keep the drawing state.
    bool drawing = true;
    // When not 0, a run that executes this many cycles ends with status 2.
    uint64_t cycle_limit = 0;
    // When set, the trace log goes to this path, opened as any named file is
    // (links followed, devices allowed), and the messages name it; MIC1.Ln
    // is left alone.
    const char* log_path = nullptr;
    // When set, the program file's bytes, read in place of MIC1.Dn, which
    // then need not exist.
    const char* program_bytes = nullptr;
    size_t program_size = 0;
};

// Ends the program with a status: the trace log is closed and control goes
// back to program_main, which returns the status.
[[noreturn]] void end_program(int status);

// Closes the screen when it is open.
void close_screen();

// Closes the screen, writes a BEL to standard output and the message to
// standard error, and ends the program with status 1.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The last fatal message, kept for the tools and the tests.
extern char last_fatal_message[512];

// Runs the current pass again from its start, as the step history directs;
// the trace log starts again with it. Only from inside a pass.
[[noreturn]] void restart_pass_for_replay();

// Runs body(context) with end_program coming back here instead of to
// program_main; returns the status given to end_program, or -1 when body
// returned. For the tools that call the reader or run cycles on their own.
// A guarded body may run while a program's run waits (the page's Check):
// its ending leaves that run's log, screen and fault context alone, and
// the run goes on afterwards. The first form keeps the options of the run
// under way, the second applies its own until the body ends.
int run_guarded(void (*body)(void* context), void* context);
int run_guarded(void (*body)(void* context), void* context, const RunOptions& options);

// For the run loop (program.cpp): the options of the run under way, where
// program_main's ending and a pass's start again come back to (each set
// with setjmp there), the screen once open, and the program file while the
// reader reads it (a fault in the file ends the program with it open).
const RunOptions& run_options();
extern jmp_buf program_end;
extern jmp_buf pass_rewind;
void note_screen_open();
void hold_program_file(FILE* file);
void close_program_file();
// A run of program_main: its options apply, and the guarded bodies it runs
// inside of (if any) stand aside until it returns (leave_program_run).
int enter_program_run(const RunOptions& options);
void leave_program_run(int entered);
