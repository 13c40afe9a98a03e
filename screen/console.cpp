// SPDX-License-Identifier: MIT
// getch and kbhit over the run's input, and the speaker calls.
#include "screen/console.h"

#include "screen/backend.h"

// getch has given the 0 of the key at the head of the input; its scan code
// comes next, or SCAN_QUIT for a quit that came meanwhile.
static bool scan_due;
// getch has given the 0 of a quit; SCAN_QUIT comes next.
static bool quit_scan_due;

int getch() {
    InputEvent event;
    if (quit_requested()) {
        // A quit goes before whatever is queued. If the 0 of a queued key has
        // already been handed out, the quit takes the place of its scan code.
        if (scan_due) {
            take_input(event);
            scan_due = false;
            return SCAN_QUIT;
        }
        if (quit_scan_due) {
            quit_scan_due = false;
            return SCAN_QUIT;
        }
        quit_scan_due = true;
        return 0;
    }
    while (input_waiting() == 0 && !quit_requested()) backend_wait_for_key();
    if (quit_requested()) return getch();
    if (scan_due) {
        scan_due = false;
        take_input(event);
        return event.code;
    }
    peek_input(event);
    if (event.kind == INPUT_KEY) {
        scan_due = true;
        return 0;
    }
    take_input(event);
    return event.kind == INPUT_CHARACTER ? event.code : 27;
}

// Input and the quit only: a stop request joins the input at the pause
// point it stops.
static bool key_or_quit() { return input_waiting() != 0 || quit_requested(); }

int kbhit() {
    if (key_or_quit()) return 1;
    return backend_poll() && key_or_quit();
}

void sound(int hertz) { backend_tone_on(hertz); }
void delay(int milliseconds) { backend_sleep(milliseconds); }
void nosound() { backend_tone_off(); }

void reset_console() {
    reset_run_control();
    scan_due = false;
    quit_scan_due = false;
}
