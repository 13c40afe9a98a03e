// SPDX-License-Identifier: MIT
#include "control/run_control.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// Power of two, so the ring indices wrap with a mask.
constexpr int INPUT_QUEUE_SIZE = 256;
constexpr int INPUT_CODES = 256;

// The run control's section: changed by the backends (through the calls
// above) and by whoever takes the input (the step keys).
struct RunControl {
    InputEvent queue[INPUT_QUEUE_SIZE];
    int head;   // next event to take
    int count;  // events waiting
    int codes;  // the PC codes they stand for
};

RunControl control;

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

}  // namespace

void push_character(uint8_t character) { push_event(INPUT_CHARACTER, character); }
void push_key(uint8_t scan) { push_event(INPUT_KEY, scan); }
void push_step_back() { push_event(INPUT_STEP_BACK, 0); }
void request_stop(StopReason reason) { push_event(INPUT_STOP, reason); }

void request_quit() { quit_flag = 1; }
bool quit_requested() { return quit_flag != 0; }

int input_waiting() { return control.count; }
int input_codes_waiting() { return control.codes; }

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
    return true;
}

void reset_run_control() {
    control.head = 0;
    control.count = 0;
    control.codes = 0;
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
