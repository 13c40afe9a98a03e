// SPDX-License-Identifier: MIT
#include "app/program.h"

#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/run_state.h"
#include "app/step_control.h"
#include "app/step_history.h"
#include "machine/machine.h"
#include "profile/profile.h"
#include "programfile/reader.h"
#include "screen/backend.h"
#include "screen/console.h"
#include "screen/diagram.h"
#include "screen/graphics.h"
#include "screen/subcycle_display.h"
#include "tracelog/tracelog.h"

char last_fatal_message[512];
bool quiet_endings;
const char* named_log_path;
uint64_t cycle_limit;
uint64_t cycles_executed;
RunState run;
FaultContext last_fault;

uint64_t cycles_completed() { return cycles_executed + (run.subcycle == 4 ? 1 : 0); }

uint8_t marked_microinstruction() {
    return run.subcycle >= 1 && run.subcycle <= 3 ? run.fetched_mpc : run.mpc;
}

// Every end of the program comes back here, so that the trace log is always
// closed and the tools and tests can run the program in-process.
static jmp_buf program_end;
static bool screen_open;
// Open only while the reader reads it; a fault in the file ends the program
// with it open.
static FILE* program_file;

static void close_program_file() {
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
    pause_points_idle = false;
    close_program_file();
    close_trace_log();
    longjmp(program_end, status + 1);
}

// What was executing, for a front end to show beside the message.
static void note_fault_context() {
    memset(&last_fault, 0, sizeof last_fault);
    if (!run.cycling) return;
    last_fault.valid = 1;
    last_fault.cycle = cycles_executed + 1;
    last_fault.micro_address = run.fetched_mpc;
    memcpy(last_fault.bits.bit, &control_store[run.fetched_mpc * MICRO_BITS], MICRO_BITS);
    if (microprogram_only) return;
    last_fault.mac1_valid = 1;
    last_fault.mac1_address = run.mac1_pc;
    if (run.mac1_pc >= 0 && run.mac1_pc < MEMORY_WORDS) {
        last_fault.mac1_word_valid = 1;
        last_fault.mac1_word = run.memory[run.mac1_pc];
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
    close_trace_log_after_error();
    close_screen();
    if (quiet_endings) end_program(1);
    fputc(7, stdout);
    fflush(stdout);
    // The message goes out whole, however long the argument it quotes.
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fflush(stderr);
    end_program(1);
}

// Reads the number the way formatted input does, but of any length: a number
// that does not fit is still named exactly in the message.
static void make_file_names(const char* argument, char* program_name, char* log_name, size_t size) {
    const char* p = argument;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') fatal_error("Unable to extract number of data file from %s\n", argument);
    while (*p == '0' && p[1] >= '0' && p[1] <= '9') p++;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') p++;
    int length = int(p - digits);
    bool is_zero = length == 1 && digits[0] == '0';
    if (length > 2 || (negative && !is_zero))
        fatal_error("Data file number %s%.*s is not between 0 and 99\n", negative ? "-" : "", length, digits);
    int number = 0;
    for (int i = 0; i < length; i++) number = number * 10 + (digits[i] - '0');
    snprintf(program_name, size, "MIC1.D%d", number);
    snprintf(log_name, size, "MIC1.L%d", number);
}

static void reset_program_state() {
    memset(control_store, 0, sizeof control_store);
    microprogram_only = 0;
    reset_step_control();
    reset_step_history();
    reset_console();
    reset_reports();
    last_fatal_message[0] = 0;
    memset(&last_fault, 0, sizeof last_fault);
    // What the last program left stays in view until this one starts.
    memset(&run, 0, sizeof run);
    cycles_executed = 0;
    screen_open = false;
}

// What a pass starts from, kept for running it again up to a wait: what the
// reader loaded, and the picture as the previous pass left it.
static struct {
    uint8_t control_store[CONTROL_STORE_ROWS * MICRO_BITS];
    uint8_t microprogram_only;
    uint8_t micro_count;
    Word memory[MEMORY_WORDS];
    Word registers[REGISTER_COUNT];
    DatapathState datapath;
    Frame frame;
    DrawingState drawing;
    int program_kind_shown;
} pass_start;

static void save_pass_start() {
    memcpy(pass_start.control_store, control_store, sizeof control_store);
    pass_start.microprogram_only = microprogram_only;
    pass_start.micro_count = run.micro_count;
    memcpy(pass_start.memory, run.memory, sizeof run.memory);
    memcpy(pass_start.registers, run.registers, sizeof run.registers);
    pass_start.datapath = run.datapath;
    settle_frame();
    pass_start.frame = screen_frame;
    pass_start.drawing = drawing;
    pass_start.program_kind_shown = program_kind_shown();
}

static void restore_pass_start() {
    memcpy(control_store, pass_start.control_store, sizeof control_store);
    microprogram_only = pass_start.microprogram_only;
    run.micro_count = pass_start.micro_count;
    memcpy(run.memory, pass_start.memory, sizeof run.memory);
    memcpy(run.registers, pass_start.registers, sizeof run.registers);
    run.datapath = pass_start.datapath;
    forget_pending_boxes();
    screen_frame = pass_start.frame;
    drawing = pass_start.drawing;
    restore_program_kind_shown(pass_start.program_kind_shown);
    // As at the start of every pass; report_start sets the other two.
    pause_at_mpc_zero = 0;
    restart_requested = 0;
}

// A step back comes here from the pause where it was asked, through the
// reports and the machine, to run the pass again from its start.
static jmp_buf pass_rewind;
static bool replay_this_pass;

// The log stays open: the pass opens it again over itself.
void restart_pass_for_replay() { longjmp(pass_rewind, 1); }

// Whole cycles that no pause point can stop, as a backend lets them run
// (backend_unpaused_cycles), in a loop and a function of their own: in the
// web build nothing on the way down from here can wait, so none of it needs
// ASYNCIFY's bookkeeping (CYCLES_RUN_UNPAUSED, app/step_control.h).
[[gnu::noinline]] static void run_unpaused_cycles(uint64_t count) {
    pause_points_idle = true;
    for (; count > 0 && run.mpc < run.micro_count; count--) {
        run.fetched_mpc = run.mpc;
        run.cycling = 1;
        execute_unpaused_cycle(run.memory, run.registers, run.mpc, run.bits, run.datapath, run.fields);
        cycles_executed++;
    }
    pause_points_idle = false;
}

// The cycles of a pass, until the MPC leaves the microprogram or a restart
// is asked for. A function of its own, kept out of run_passes, which calls
// setjmp: there every call that may end in a longjmp goes through a wrapper,
// and in the web build that wrapper is a round trip through JavaScript, too
// dear for the calls of every cycle.
[[gnu::noinline]] static void run_cycles() {
    while (run.mpc < run.micro_count) {
        if (CYCLES_RUN_UNPAUSED) {
            uint64_t unpaused = backend_unpaused_cycles();
            // The last cycle before a limit goes the usual way, which checks it;
            // so does the cycle under way when F5 at the last wait asked for a
            // restart, which comes right after it.
            if (unpaused != 0 && cycle_limit && unpaused >= cycle_limit - cycles_executed)
                unpaused = cycle_limit - cycles_executed - 1;
            if (unpaused != 0 && !restart_requested && no_pause_can_stop()) {
                run_unpaused_cycles(unpaused);
                continue;
            }
        }
        run.fetched_mpc = run.mpc;
        run.cycling = 1;
        execute_cycle(run.memory, run.registers, run.mpc, run.bits, run.datapath, run.fields);
        cycles_executed++;
        if (restart_requested) break;
        if (cycle_limit && cycles_executed >= cycle_limit && run.mpc < run.micro_count) {
            close_trace_log();
            close_screen();
            if (!quiet_endings)
                fprintf(stderr, "Run stopped after %llu cycles (--max-cycles)\n",
                        (unsigned long long)cycles_executed);
            end_program(2);
        }
    }
    run.cycling = 0;
}

static void run_passes(const char* argument, const char* program_name, const char* log_name) {
    replay_this_pass = take_pending_replay();
    do {
        restart_requested = 0;
        if (setjmp(pass_rewind) != 0) replay_this_pass = true;
        if (replay_this_pass) {
            replay_this_pass = false;
            restore_pass_start();
            begin_replay();
        } else {
            begin_step_history();
            program_file = open_program_file(program_name);
            if (!program_file) fatal_error("Cannot open data file MIC1.D%s\n", argument);
            read_program_file(program_file, run.micro_count, run.memory, run.registers, run.datapath);
            close_program_file();
            drop_breakpoints_outside_program(run.micro_count);
            save_pass_start();
        }
        if (named_log_path) {
            if (!open_trace_log(named_log_path, argument, true))
                fatal_error("Cannot open output log file %s\n", named_log_path);
        } else if (!open_trace_log(log_name, argument, false)) {
            fatal_error("Cannot open output log file MIC1.L%s\n", argument);
        }
        run.mpc = 0;
        run.subcycle = 0;
        run.mac1_pc = run.registers[0];
        cycles_executed = 0;
        profile_start(run.micro_count, run.memory, run.registers);
        report_start(run.memory, run.registers);
        run_cycles();
        if (!restart_requested) report_end(run.memory, run.registers);
        // F5, here or at the end, opens the log again over itself.
        if (!restart_requested) close_trace_log();
    } while (restart_requested);
}

int program_main(int argc, char** argv) {
    static char program_name[32];
    static char log_name[32];
    static char title[48];
    reset_program_state();
    // A closed pipe or a file-size limit must not kill the run: the write
    // fails instead, which a log write reports and a message survives.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    int ended = setjmp(program_end);
    if (ended) {
        close_screen();
        fflush(stdout);
        return ended - 1;
    }
    if (argc != 2)
        fatal_error("You must have 1 command line argument.  Syntax:\n"
                    "MIC1 n\n"
                    "where n is the number of your data file MIC1.Dn.\n"
                    "For example, MIC1 32 would use data file MIC1.D32.\n");
    make_file_names(argv[1], program_name, log_name, sizeof program_name);
    snprintf(title, sizeof title, "MIC1 - %s", program_name);
    open_screen(title);
    screen_open = true;
    run_passes(argv[1], program_name, log_name);
    close_screen();
    return 0;
}

int run_guarded(void (*body)(void* context), void* context) {
    last_fatal_message[0] = 0;
    int ended = setjmp(program_end);
    if (ended) {
        close_screen();
        fflush(stdout);
        return ended - 1;
    }
    body(context);
    return -1;
}
