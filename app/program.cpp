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
#include "control/run_control.h"
#include "machine/machine.h"
#include "profile/profile.h"
#include "programfile/reader.h"
#include "screen/backend.h"
#include "screen/console.h"
#include "screen/diagram.h"
#include "screen/graphics.h"
#include "report/subcycle_display.h"
#include "tracelog/tracelog.h"

// The program file, or the bytes the options give in its place.
static FILE* open_program(const char* name) {
    const RunOptions& options = run_options();
    if (!options.program_bytes) return open_program_file(name);
    if (options.program_size == 0) return fopen("/dev/null", "r");
    return fmemopen(const_cast<char*>(options.program_bytes), options.program_size, "r");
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
    reset_step_control();
    reset_step_history();
    reset_console();
    reset_reports();
    last_fatal_message[0] = 0;
    memset(&last_fault, 0, sizeof last_fault);
    // What the last program left stays in view until this one starts.
    machine = MachineState{};
    step.subcycle = 0;
    step.cycling = 0;
    step.mac1_pc = 0;
}

// What a pass starts from, kept for running it again up to a wait: what the
// reader loaded, the picture as the previous pass left it, and the step
// control as it stands before the start report. A section a replay needs
// is added here, and the copy takes it whole.
static const PassSection pass_sections[] = {
    {"machine", &machine, sizeof machine},
    {"picture", &picture, sizeof picture},
    {"step control", &step, sizeof step},
};
constexpr int PASS_SECTION_COUNT = int(sizeof pass_sections / sizeof pass_sections[0]);
alignas(32) static uint8_t pass_start[sizeof machine + sizeof picture + sizeof step];

int pass_section_count() { return PASS_SECTION_COUNT; }
const PassSection& pass_section(int index) { return pass_sections[index]; }

void save_pass_start() {
    settle_frame();
    size_t at = 0;
    for (const PassSection& section : pass_sections) {
        memcpy(pass_start + at, section.live, section.size);
        at += section.size;
    }
}

void restore_pass_start() {
    forget_pending_boxes();
    size_t at = 0;
    for (const PassSection& section : pass_sections) {
        memcpy(section.live, pass_start + at, section.size);
        at += section.size;
    }
}

// The cycles of a pass, until the MPC leaves the microprogram, a restart is
// asked for, or the cycle limit is reached. A function of its own, kept out
// of run_passes, which calls setjmp: there every call that may end in a
// longjmp goes through a wrapper, and in the web build that wrapper is a
// round trip through JavaScript, too dear for the calls of every cycle.
[[gnu::noinline]] static void run_pass_cycles() {
    const RunOptions& options = run_options();
    uint64_t limit = options.cycle_limit;
    step.cycling = machine.mpc < machine.store.micro_count;
    if (!options.reports) {
        run_silent_cycles(machine, limit ? limit : UINT64_MAX, profile_on ? &profile : nullptr);
    } else if (!CYCLES_RUN_UNPAUSED) {
        run_cycles(machine, limit ? limit : UINT64_MAX, step.restart_requested);
    } else {
        while (machine.mpc < machine.store.micro_count && !(limit && machine.cycles >= limit)) {
            // Whole cycles that no pause point can stop, as a backend lets
            // them run (backend_unpaused_cycles) and as many as no stop
            // request can come inside (cycles_before_stop_may_come): in the
            // web build nothing on the way down from there can wait, so none
            // of it needs ASYNCIFY's bookkeeping (CYCLES_RUN_UNPAUSED,
            // step_control.h).
            uint64_t unpaused = cycles_before_stop_may_come();
            if (unpaused != 0) {
                uint64_t backend_allows = backend_unpaused_cycles();
                if (backend_allows < unpaused) unpaused = backend_allows;
            }
            // The last cycle before a limit goes the usual way, which checks
            // it; so does the cycle under way when F5 at the last wait asked
            // for a restart, which comes right after it.
            if (unpaused != 0 && limit && unpaused >= limit - machine.cycles) unpaused = limit - machine.cycles - 1;
            if (unpaused != 0 && !step.restart_requested && no_pause_can_stop()) {
                step.pause_points_idle = true;
                run_unpaused_cycles(machine, unpaused);
                step.pause_points_idle = false;
                continue;
            }
            run_cycles(machine, 1, step.restart_requested);
            if (step.restart_requested) break;
        }
    }
    if (!step.restart_requested && limit && machine.cycles >= limit && machine.mpc < machine.store.micro_count) {
        log_cycle_cap(machine.cycles);
        close_trace_log();
        close_screen();
        if (!options.quiet_endings)
            fprintf(stderr, "Run stopped after %llu cycles (--max-cycles)\n", (unsigned long long)machine.cycles);
        end_program(2);
    }
    step.cycling = 0;
}

static void run_passes(const char* argument, const char* program_name, const char* log_name) {
    const RunOptions& options = run_options();
    static bool replay_this_pass;
    replay_this_pass = take_pending_replay();
    do {
        step.restart_requested = 0;
        if (setjmp(pass_rewind) != 0) replay_this_pass = true;
        if (replay_this_pass) {
            replay_this_pass = false;
            restore_pass_start();
            begin_replay();
        } else {
            begin_step_history();
            FILE* program_file = open_program(program_name);
            if (!program_file) fatal_error("Cannot open data file MIC1.D%s\n", argument);
            hold_program_file(program_file);
            read_program_file(program_file, machine.store, machine.memory, machine.registers, machine.datapath,
                              program_file_place);
            close_program_file();
            drop_breakpoints_outside_program(machine.store.micro_count);
            save_pass_start();
        }
        if (options.log_path) {
            if (!open_trace_log(options.log_path, argument, true))
                fatal_error("Cannot open output log file %s\n", options.log_path);
        } else if (!open_trace_log(log_name, argument, false)) {
            fatal_error("Cannot open output log file MIC1.L%s\n", argument);
        }
        machine.mpc = 0;
        step.subcycle = 0;
        step.mac1_pc = machine.registers[0];
        machine.cycles = 0;
        profile_start(machine.store, machine.memory, machine.registers, replaying);
        if (options.reports) report_start(machine);
        run_pass_cycles();
        if (!step.restart_requested && options.reports) report_end(machine);
        // F5, here or at the end, opens the log again over itself.
        if (!step.restart_requested) close_trace_log();
    } while (step.restart_requested);
}

int program_main(int argc, char** argv, const RunOptions& given) {
    static char program_name[32];
    static char log_name[32];
    static char title[48];
    int entered = enter_program_run(given);
    reset_program_state();
    // A closed pipe or a file-size limit must not kill the run: the write
    // fails instead, which a log write reports and a message survives.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    int ended = setjmp(program_end);
    if (ended) {
        close_screen();
        fflush(stdout);
        leave_program_run(entered);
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
    note_screen_open();
    run_passes(argv[1], program_name, log_name);
    close_screen();
    leave_program_run(entered);
    return 0;
}

