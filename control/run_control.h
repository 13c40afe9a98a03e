// SPDX-License-Identifier: MIT
// What may stop a run, in one place: the input the backends deliver (typed
// key events, a step back, a stop request with its reason) in the order it
// came, and the quit request of a closed window or a signal, which goes
// before it all. The pause points and the backends consult this and nothing
// else to know whether anything may stop the run.
#pragma once
#include <cstdint>

// Why a run is asked to stop at its next pause point that asks. Each stops
// the run as a key that is no step key does: the run waits there. A new
// reason is one entry here and one request_stop where it arises (see the
// developer guide).
enum StopReason : uint8_t {
    STOP_LOG_STEP = 1,    // the page's log has passed another 256 MB
    STOP_DIFFERENCE = 2,  // the page's comparison found the first difference
};

enum InputKind : uint8_t {
    INPUT_CHARACTER,  // a key with a character code: code is the character
    INPUT_KEY,        // a key without one: code is its PC scan code
    INPUT_STEP_BACK,  // a step back asked by a front end
    INPUT_STOP,       // a stop request: code is a StopReason
};

struct InputEvent {
    InputKind kind;
    uint8_t code;
};

// Filled by the backends; a full queue drops what comes, as a PC keyboard
// buffer does.
void push_character(uint8_t character);
void push_key(uint8_t scan);
void push_step_back();
void request_stop(StopReason reason);
// Safe in a signal handler: one store to a lock-free atomic. Read by the
// log's writer thread too.
void request_quit();
bool quit_requested();

// Input waiting in the queue (the quit request aside), in events. The queue
// holds as much as a PC keyboard buffer of 256 codes: a key without a
// character code or a step back takes two of them, anything else one;
// input_codes_waiting counts them.
int input_waiting();
int input_codes_waiting();
// Whether anything may stop the run at the next pause point that asks:
// input waiting or a quit.
inline bool stop_may_come() { return input_waiting() != 0 || quit_requested(); }
// The oldest input, taken from the queue; false when there is none.
bool take_input(InputEvent& event);
// The oldest input, left in the queue.
bool peek_input(InputEvent& event);

// Forgets the queue and the quit request, for a new program.
void reset_run_control();

// SIGINT, SIGTERM and SIGHUP become a quit request while installed: the
// run ends at its next pause point with its log closed properly.
void install_quit_signal_handlers();
void restore_quit_signal_handlers();
