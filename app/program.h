// SPDX-License-Identifier: MIT
// The entry, the run loop, and the ways the program ends.
#pragma once
#include <cstdint>

// The whole MIC1 run for an argument vector; returns the exit status.
int program_main(int argc, char** argv);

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

// When set, a fatal error and a run cut short by cycle_limit only keep
// their message in last_fatal_message: no BEL, nothing on standard error.
// For a tool that runs many programs in one process under run_guarded and
// reports each ending itself.
extern bool quiet_endings;

// When set, the trace log goes to this path, opened as any named file is
// (links followed, devices allowed), and the messages name it; MIC1.Ln is
// left alone.
extern const char* named_log_path;

// When not 0, a run that executes this many cycles ends with status 2.
extern uint64_t cycle_limit;
// Cycles executed by the current pass.
extern uint64_t cycles_executed;

// Runs the current pass again from its start, as the step history directs;
// the trace log starts again with it. Only from inside a pass.
[[noreturn]] void restart_pass_for_replay();

// Runs body(context) with end_program coming back here instead of to
// program_main; returns the status given to end_program, or -1 when body
// returned. For the tools that call the reader on their own.
int run_guarded(void (*body)(void* context), void* context);
