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
    STOP_REASON_END       // one past the last
};

enum InputKind : uint8_t {
    INPUT_CHARACTER,  // a key with a character code: code is the character
    INPUT_KEY,        // a key without one: code is its PC scan code
    INPUT_STEP_BACK,  // a step back asked by a front end
    INPUT_STOP,       // a stop request the run stopped for: code is a StopReason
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
// Safe in a signal handler: one store to a lock-free atomic. Read by the
// log's writer thread too.
void request_quit();
bool quit_requested();

// Raised where the reason arises, at any time: inside a cycle, at a pause
// point, or by a front end while the run is suspended. The run stops at its
// next pause point that asks, where the request joins the input as one
// INPUT_STOP (queue_stop_requests); requests raised meanwhile stop it once.
// A request still pending when the run waits anyway is forgotten: the run
// has stopped already.
void request_stop(StopReason reason);

// A reason that arises as the run goes, rather than as input, tells the run
// control from its own module what it needs, again whenever that changes:
// - how many cycles can surely run, from any moment, before it may be
//   raised inside one: the page's free run runs at most so many cycles
//   whose pause points cannot stop it (STOP_UNBOUNDED: no bound);
constexpr uint64_t STOP_UNBOUNDED = UINT64_MAX;
void bound_cycles_before_stop(StopReason reason, uint64_t cycles);
// - a look, called at every pause point that asks, that raises the request
//   where it arises (nullptr: none). While one is set, every pause point
//   asks.
void look_at_pause_points(StopReason reason, void (*look)());

// Input waiting in the queue (the quit request aside), in events. The queue
// holds as much as a PC keyboard buffer of 256 codes: a key without a
// character code or a step back takes two of them, anything else one;
// input_codes_waiting counts them.
int input_waiting();
int input_codes_waiting();
// Whether anything may stop the run at the next pause point that asks:
// input waiting, a stop request or a quit.
bool stop_may_come();
// The least of the bounds above, and 0 while a look is set: while 0, every
// pause point asks.
uint64_t cycles_before_stop_may_come();
// At a pause point that asks: the looks look; whether anything may stop the
// run now.
bool look_for_stop();
// The pause point stops: the requests pending join the input as one
// INPUT_STOP of the first reason, when nothing else is waiting (a key
// waiting goes first, and the requests stay pending).
void queue_stop_requests();
// The run waits anyway: the requests pending are dropped.
void forget_stop_requests();
// The reason of the stop the run last took from the input, once: 0 when
// it has taken none since the last call. For a front end that says why.
uint8_t stop_taken();
// The oldest input, taken from the queue; false when there is none.
bool take_input(InputEvent& event);
// The oldest input, left in the queue.
bool peek_input(InputEvent& event);

// Forgets the queue, the stop requests and the quit request, for a new
// program. What the reasons' modules told (bounds, looks) stays theirs.
void reset_run_control();

// SIGINT, SIGTERM and SIGHUP become a quit request while installed: the
// run ends at its next pause point with its log closed properly.
void install_quit_signal_handlers();
void restore_quit_signal_handlers();
