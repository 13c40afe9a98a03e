// SPDX-License-Identifier: MIT
#include "app/step_control.h"

#include <cstdio>
#include <cstring>

#include "app/ending.h"
#include "app/run_state.h"
#include "app/step_history.h"
#include "control/run_control.h"
#include "machine/machine.h"
#include "screen/backend.h"
#include "screen/console.h"
#include "tracelog/tracelog.h"


void reset_step_control() {
    step.pause_points_idle = false;
    ask_at_next_pause_point();
    step.pause_each_subcycle = 0;
    step.pause_each_cycle = 0;
    step.pause_at_mpc_zero = 0;
    step.restart_requested = 0;
}

void clear_breakpoints() {
    memset(breakpoints.micro, 0, sizeof breakpoints.micro);
    memset(breakpoints.mac1, 0, sizeof breakpoints.mac1);
}

void drop_breakpoints_outside_program(uint8_t micro_count) {
    for (int address = micro_count; address < 256; address++) breakpoints.micro[address] = 0;
    if (machine.store.microprogram_only) memset(breakpoints.mac1, 0, sizeof breakpoints.mac1);
}

// Whether a step mode, a replay, input (a key, a stop request, a quit), or
// a reason to stop that looks at every pause point could stop the run at
// any pause point.
static bool any_pause_point_may_stop() {
    return step.pause_each_subcycle | step.pause_each_cycle | step.pause_at_mpc_zero | replaying || stop_may_come() ||
           cycles_before_stop_may_come() == 0;
}

// Whether input has come that stops the run here: what is waiting, what a
// look of a reason to stop finds, or what the backend finds when it looks
// now. The stop requests join the input here, where they stop the run.
static bool input_arrived() {
    if (!stop_may_come() && !look_for_stop() && !(backend_poll() && stop_may_come())) return false;
    queue_stop_requests();
    return true;
}

bool no_pause_can_stop() {
    if (any_pause_point_may_stop()) return false;
    for (uint8_t marked : breakpoints.micro)
        if (marked) return false;
    for (uint8_t marked : breakpoints.mac1)
        if (marked) return false;
    return true;
}

static uint8_t step_key_of_scan(int scan) {
    switch (scan) {
        case SCAN_F1: return STEP_F1;
        case SCAN_F2: return STEP_F2;
        case SCAN_F3: return STEP_F3;
        case SCAN_F4: return STEP_F4;
        case SCAN_F5: return STEP_F5;
        case SCAN_F6: return machine.store.microprogram_only ? STEP_OTHER : STEP_F6;
        default: return STEP_OTHER;
    }
}

// The next input as a step key, waiting for it when there is none. A quit
// goes before whatever is queued. A character or a stop request is no step
// key: the run waits where it took it, whatever the reason.
static uint8_t take_step_key() {
    InputEvent event;
    for (;;) {
        if (quit_requested()) return STEP_QUIT;
        if (take_input(event)) break;
        // The run waits: a stop request still pending has nothing to stop.
        forget_stop_requests();
        backend_wait_for_key();
    }
    switch (event.kind) {
        case INPUT_KEY: return step_key_of_scan(event.code);
        case INPUT_STEP_BACK: return STEP_BACK;
        default: return STEP_OTHER;
    }
}

// A step back that finds an earlier wait does not return; one that finds
// none is ignored, and the wait goes on.
uint8_t read_step_key() {
    if (replaying) return replayed_step_key();
    for (;;) {
        uint8_t code = take_step_key();
        if (code == STEP_BACK) {
            step_back_from_pause();
            continue;
        }
        record_step_key(code);
        return code;
    }
}

void beep() {
    if (replaying) return;
    sound(660);
    delay(50);
    nosound();
}

static void set_step_mode(uint8_t each_subcycle, uint8_t each_cycle, uint8_t at_mpc_zero) {
    step.pause_each_subcycle = each_subcycle;
    step.pause_each_cycle = each_cycle;
    step.pause_at_mpc_zero = at_mpc_zero;
}

[[noreturn]] static void quit_at_pause(const char* message) {
    close_trace_log();  // before the screen, which gives the signals back
    close_screen();
    fputs(message, stderr);
    fflush(stderr);
    end_program(0);
}

void wait_for_step_key() {
    uint8_t code;
    flush_trace_log();  // so that the log can be read while the run waits
    // After a key that is no step key the run stays here: that is a wait
    // too, even when the key only came during a free run.
    while ((code = read_step_key()) == STEP_OTHER) {
        note_wait();
        beep();
    }
    switch (code) {
        case STEP_F1: set_step_mode(1, 1, 0); break;
        case STEP_F2: set_step_mode(0, 1, 0); break;
        case STEP_F3: quit_at_pause("Program interrupted using F3\n");
        case STEP_F4: set_step_mode(0, 0, 0); break;
        case STEP_F5:
            set_step_mode(0, 0, 0);
            step.restart_requested = 1;
            break;
        case STEP_F6: set_step_mode(0, 0, 1); break;
        case STEP_QUIT: quit_at_pause("Program interrupted by a quit request\n");
    }
}

void wait_at_end() {
    uint8_t code;
    step.subcycle = SUBCYCLE_AT_END;
    if (replaying) {
        replay_stops_here();
    } else {
        note_wait();
    }
    flush_trace_log();
    for (;;) {
        code = read_step_key();
        if (code == STEP_F3 || code == STEP_F5 || code == STEP_QUIT) break;
        beep();
    }
    if (code == STEP_F5) {
        set_step_mode(0, 0, 0);
        step.restart_requested = 1;
    }
}

static bool breakpoint_stops(uint8_t new_mpc) { return !step.restart_requested && at_breakpoint(new_mpc); }

// A replay stops where the history says the run took keys, whatever the
// step mode, the keyboard and the breakpoints say now.
[[gnu::noinline]] static void stop_at_subcycle_pause() {
    if (replaying) {
        if (replay_stops_here()) wait_for_step_key();
    } else {
        note_wait();
        wait_for_step_key();
    }
}

static void ask_at_cycle_pause_now(uint8_t new_mpc) {
    if (replaying) {
        if (replay_stops_here()) wait_for_step_key();
    } else if (step.pause_each_cycle) {
        note_wait();
        wait_for_step_key();
    } else if (input_arrived()) {
        wait_for_step_key();
    } else if ((step.pause_at_mpc_zero && new_mpc == 0) || breakpoint_stops(new_mpc)) {
        note_wait();
        wait_for_step_key();
    }
}

// After a pause point has asked (and maybe waited).
static void count_cycles_before_asking() {
    uint32_t between = backend_cycles_between_polls();
    step.pause_points_ask = between <= 1 || any_pause_point_may_stop();
    step.cycles_before_asking = int32_t(between);
}

// A free run comes here only every so many pause points: with nothing to
// stop it, this is two tests, the slow path out of line.
void ask_at_subcycle_pause() {
    if (step.pause_each_subcycle | replaying) {
        stop_at_subcycle_pause();
    } else if (input_arrived()) {
        wait_for_step_key();
    }
    count_cycles_before_asking();
}

void ask_at_cycle_pause(uint8_t new_mpc) {
    ask_at_cycle_pause_now(new_mpc);
    count_cycles_before_asking();
}
