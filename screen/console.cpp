// SPDX-License-Identifier: MIT
// The key queue between the backend and getch/kbhit, and the speaker calls.
#include "screen/console.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include "screen/backend.h"

namespace {

// Power of two, so the ring indices wrap with a mask.
constexpr int KEY_QUEUE_SIZE = 256;

uint8_t key_queue[KEY_QUEUE_SIZE];
int queue_head;   // next code to read
int queue_count;  // codes waiting

// Set from signal handlers too, and read by the log's writer thread: a
// lock-free atomic is safe for both.
std::atomic<int> quit_flag;
static_assert(std::atomic<int>::is_always_lock_free);

// getch has returned a 0 whose scan code is still to come: either the
// scan code at the head of the queue, or SCAN_QUIT.
bool queued_scan_due;
bool quit_scan_due;

uint8_t pop_code() {
    uint8_t code = key_queue[queue_head];
    queue_head = (queue_head + 1) & (KEY_QUEUE_SIZE - 1);
    --queue_count;
    return code;
}

void push_code(uint8_t code) {
    key_queue[(queue_head + queue_count) & (KEY_QUEUE_SIZE - 1)] = code;
    ++queue_count;
}

}  // namespace

int getch() {
    if (quit_flag) {
        // A quit goes before whatever is queued. If the 0 of a queued key has
        // already been handed out, the quit takes the place of its scan code.
        if (queued_scan_due) {
            if (queue_count != 0) pop_code();
            queued_scan_due = false;
            return SCAN_QUIT;
        }
        if (quit_scan_due) {
            quit_scan_due = false;
            return SCAN_QUIT;
        }
        quit_scan_due = true;
        return 0;
    }
    while (queue_count == 0 && !quit_flag) backend_wait_for_key();
    if (quit_flag) return getch();
    uint8_t code = pop_code();
    if (queued_scan_due) {
        queued_scan_due = false;
    } else if (code == 0) {
        queued_scan_due = true;
    }
    return code;
}

int kbhit() {
    if (queue_count != 0 || quit_flag) return 1;
    return backend_poll() && (queue_count != 0 || quit_flag);
}

void sound(int hertz) { backend_tone_on(hertz); }
void delay(int milliseconds) { backend_sleep(milliseconds); }
void nosound() { backend_tone_off(); }

void push_key_code(uint8_t code) {
    // A full queue drops new keys, as a PC keyboard buffer does.
    if (queue_count < KEY_QUEUE_SIZE) push_code(code);
}

void push_extended_key(uint8_t scan) {
    // Both codes or neither, so the queue never holds half a key.
    if (queue_count > KEY_QUEUE_SIZE - 2) return;
    push_code(0);
    push_code(scan);
}

// Safe in a signal handler: one store to a lock-free atomic.
void request_quit() { quit_flag = 1; }

bool quit_requested() { return quit_flag != 0; }

// A terminating signal is read like a closed window: the run ends at its
// next pause point, with the trace log closed properly.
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

void reset_console() {
    queue_head = 0;
    queue_count = 0;
    quit_flag = 0;
    queued_scan_due = false;
    quit_scan_due = false;
}

int keys_waiting() { return queue_count; }
