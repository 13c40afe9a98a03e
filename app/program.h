// SPDX-License-Identifier: MIT
// The entry, the run loop, and the ways the program ends.
#pragma once
#include <cstddef>
#include <cstdint>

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

// The whole MIC1 run for an argument vector; returns the exit status.
int program_main(int argc, char** argv, const RunOptions& options = RunOptions{});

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

// What a pass runs on, section by section, each where it lives: a step
// back's replay starts from a copy of them all taken at the pass's start.
struct PassSection {
    const char* name;
    void* live;
    size_t size;
};
int pass_section_count();
const PassSection& pass_section(int index);
// The copy itself (program.cpp takes and uses it; public for its test).
void save_pass_start();
void restore_pass_start();
