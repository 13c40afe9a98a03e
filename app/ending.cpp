// SPDX-License-Identifier: MIT
#include "app/ending.h"

#include <cstdarg>
#include <cstring>

#include "app/run_state.h"
#include "machine/machine.h"
#include "screen/graphics.h"
#include "tracelog/tracelog.h"

char last_fatal_message[512];

// The options of the run under way: program_main's, or a guarded body's.
static RunOptions options;
// How many guarded bodies are under way (one may run while a run waits).
static int guarded_depth;

// Applies a run's options to the sections that follow them.
static void apply_options(const RunOptions& given) {
    options = given;
    drawing_options.frame_drawing = given.drawing;
}

// Every end of the program comes back here, so that the trace log is always
// closed and the tools and tests can run the program in-process.
jmp_buf program_end;
// A step back comes here from the pause where it was asked, through the
// reports and the machine, to run the pass again from its start.
jmp_buf pass_rewind;
static bool screen_open;
static FILE* program_file;

const RunOptions& run_options() { return options; }
void note_screen_open() { screen_open = true; }
void hold_program_file(FILE* file) { program_file = file; }

int enter_program_run(const RunOptions& given) {
    apply_options(given);
    // A run started from a guarded body ends as a run does.
    int outer_depth = guarded_depth;
    guarded_depth = 0;
    screen_open = false;
    return outer_depth;
}

void leave_program_run(int entered) { guarded_depth = entered; }

// The log stays open: the pass opens it again over itself.
void restart_pass_for_replay() { longjmp(pass_rewind, 1); }

void close_program_file() {
    if (program_file) {
        fclose(program_file);
        program_file = nullptr;
    }
}

void close_screen() {
    if (screen_open) {
        screen_open = false;
        closegraph();
    }
}

void end_program(int status) {
    if (guarded_depth == 0) {
        step.pause_points_idle = false;
        close_program_file();
        close_trace_log();
    }
    longjmp(program_end, status + 1);
}

// What was executing, for a front end to show beside the message. A
// guarded body's fault is its caller's to tell: the run's context stays.
static void note_fault_context() {
    if (guarded_depth != 0) return;
    memset(&last_fault, 0, sizeof last_fault);
    if (!step.cycling) return;
    last_fault.valid = 1;
    last_fault.cycle = machine.cycles + 1;
    last_fault.micro_address = machine.fetched_mpc;
    memcpy(last_fault.bits.bit, &machine.store.bits[machine.fetched_mpc * MICRO_BITS], MICRO_BITS);
    if (machine.store.microprogram_only) return;
    last_fault.mac1_valid = 1;
    last_fault.mac1_address = step.mac1_pc;
    if (step.mac1_pc >= 0 && step.mac1_pc < MEMORY_WORDS) {
        last_fault.mac1_word_valid = 1;
        last_fault.mac1_word = machine.memory[step.mac1_pc];
    }
}

void fatal_error(const char* format, ...) {
    note_fault_context();
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(last_fatal_message, sizeof last_fatal_message, format, arguments);
    va_end(arguments);
    // The log first: closing the screen gives the signals back their default
    // handlers, and a signal then must not cost the lines still buffered.
    if (guarded_depth == 0) {
        close_trace_log_after_error();
        close_screen();
    }
    if (options.quiet_endings) end_program(1);
    fputc(7, stdout);
    fflush(stdout);
    // The message goes out whole, however long the argument it quotes.
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fflush(stderr);
    end_program(1);
}

// The guarded body's own way back, with what it lent from the run that may
// be under way: where that run ends, and its options.
struct Guard {
    jmp_buf outer_end;
    RunOptions outer_options;
};

static int guarded_end(Guard& guard, int ended) {
    memcpy(program_end, guard.outer_end, sizeof program_end);
    apply_options(guard.outer_options);
    guarded_depth--;
    fflush(stdout);
    return ended;
}

int run_guarded(void (*body)(void* context), void* context, const RunOptions& given) {
    // On this stack, which the body's ending comes back to; nothing changes
    // it after the setjmp.
    Guard guard;
    guarded_depth++;
    memcpy(guard.outer_end, program_end, sizeof program_end);
    guard.outer_options = options;
    apply_options(given);
    last_fatal_message[0] = 0;
    int ended = setjmp(program_end);
    if (ended) return guarded_end(guard, ended - 1);
    body(context);
    return guarded_end(guard, -1);
}

int run_guarded(void (*body)(void* context), void* context) { return run_guarded(body, context, options); }
