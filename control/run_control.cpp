// SPDX-License-Identifier: MIT
#include "control/run_control.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// Power of two, so the ring indices wrap with a mask.
constexpr int INPUT_QUEUE_SIZE = 256;
constexpr int INPUT_CODES = 256;

// What a reason's module told: zero is no bound and no look.
struct StopWatch {
    bool bounded;
    uint64_t cycles;
    void (*look)();
};

// The run control's section: changed by the backends (through the calls
// above), by whoever takes the input (the step keys), and by the reasons'
// modules (their requests, bounds and looks).
struct RunControl {
    InputEvent queue[INPUT_QUEUE_SIZE];
    int head;   // next event to take
    int count;  // events waiting
    int codes;  // the PC codes they stand for
    uint8_t requested;  // a bit per StopReason pending
    uint8_t taken;      // the reason of the last stop taken, until asked
    StopWatch watches[STOP_REASON_END];
    // Kept for the pause points: the least bound, 0 while a look is set.
    uint64_t least_bound;
    bool looking;
};
static_assert(STOP_REASON_END <= 8, "a bit per reason in requested");

constexpr RunControl initial_control() {
    RunControl initial{};
    initial.least_bound = STOP_UNBOUNDED;
    return initial;
}

RunControl control = initial_control();

// Set from signal handlers too, and read by the log's writer thread: a
// lock-free atomic is safe for both.
std::atomic<int> quit_flag;
static_assert(std::atomic<int>::is_always_lock_free);

int codes_of(InputKind kind) { return kind == INPUT_KEY || kind == INPUT_STEP_BACK ? 2 : 1; }

// All of an event or none, so the queue never holds half a key.
void push_event(InputKind kind, uint8_t code) {
    if (control.codes + codes_of(kind) > INPUT_CODES) return;
    control.queue[(control.head + control.count) & (INPUT_QUEUE_SIZE - 1)] = InputEvent{kind, code};
    ++control.count;
    control.codes += codes_of(kind);
}

void watches_changed() {
    control.least_bound = STOP_UNBOUNDED;
    control.looking = false;
    for (const StopWatch& watch : control.watches) {
        if (watch.look) control.looking = true;
        if (watch.bounded && watch.cycles < control.least_bound) control.least_bound = watch.cycles;
    }
    if (control.looking) control.least_bound = 0;
}

}  // namespace

void push_character(uint8_t character) { push_event(INPUT_CHARACTER, character); }
void push_key(uint8_t scan) { push_event(INPUT_KEY, scan); }
void push_step_back() { push_event(INPUT_STEP_BACK, 0); }
void request_stop(StopReason reason) { control.requested |= uint8_t(1u << reason); }

void bound_cycles_before_stop(StopReason reason, uint64_t cycles) {
    control.watches[reason].bounded = cycles != STOP_UNBOUNDED;
    control.watches[reason].cycles = cycles;
    watches_changed();
}

void look_at_pause_points(StopReason reason, void (*look)()) {
    control.watches[reason].look = look;
    watches_changed();
}

void request_quit() { quit_flag = 1; }
bool quit_requested() { return quit_flag != 0; }

int input_waiting() { return control.count; }
int input_codes_waiting() { return control.codes; }

bool stop_may_come() { return control.count != 0 || control.requested != 0 || quit_flag != 0; }
uint64_t cycles_before_stop_may_come() { return control.least_bound; }

bool look_for_stop() {
    if (!control.looking) return false;
    // A look may end its own watch (a comparison decided).
    for (const StopWatch& watch : control.watches)
        if (watch.look) watch.look();
    return stop_may_come();
}

void queue_stop_requests() {
    if (control.requested == 0 || control.count != 0) return;
    int reason = 1;
    while (!(control.requested & (1u << reason))) ++reason;
    control.requested = 0;
    push_event(INPUT_STOP, uint8_t(reason));
}

void forget_stop_requests() { control.requested = 0; }

uint8_t stop_taken() {
    uint8_t reason = control.taken;
    control.taken = 0;
    return reason;
}

bool peek_input(InputEvent& event) {
    if (control.count == 0) return false;
    event = control.queue[control.head];
    return true;
}

bool take_input(InputEvent& event) {
    if (!peek_input(event)) return false;
    control.head = (control.head + 1) & (INPUT_QUEUE_SIZE - 1);
    --control.count;
    control.codes -= codes_of(event.kind);
    if (event.kind == INPUT_STOP) control.taken = event.code;
    return true;
}

void reset_run_control() {
    control.head = 0;
    control.count = 0;
    control.codes = 0;
    control.requested = 0;
    control.taken = 0;
    quit_flag = 0;
}

static const int quit_signals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction saved_signal_actions[3];
static bool signal_handlers_installed;

static void on_quit_signal(int) { request_quit(); }

void install_quit_signal_handlers() {
    if (signal_handlers_installed) return;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that waits (an open of a pipe, a write nobody
    // reads) must come back so that the run can end.
    action.sa_flags = 0;
    for (int i = 0; i < 3; ++i) sigaction(quit_signals[i], &action, &saved_signal_actions[i]);
    signal_handlers_installed = true;
}

void restore_quit_signal_handlers() {
    if (!signal_handlers_installed) return;
    for (int i = 0; i < 3; ++i) sigaction(quit_signals[i], &saved_signal_actions[i], nullptr);
    signal_handlers_installed = false;
}
