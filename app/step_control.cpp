#include "app/step_control.h"

#include <cstdio>

#include "app/program.h"
#include "machine/machine.h"
#include "screen/console.h"
#include "screen/graphics.h"
#include "tracelog/tracelog.h"

uint8_t pause_each_subcycle;
uint8_t pause_each_cycle;
uint8_t pause_at_mpc_zero;
uint8_t restart_requested;

void reset_step_control() {
    pause_each_subcycle = 0;
    pause_each_cycle = 0;
    pause_at_mpc_zero = 0;
    restart_requested = 0;
}

uint8_t read_step_key() {
    if (getch() != 0) return STEP_OTHER;
    switch (getch()) {
        case SCAN_F1: return STEP_F1;
        case SCAN_F2: return STEP_F2;
        case SCAN_F3: return STEP_F3;
        case SCAN_F4: return STEP_F4;
        case SCAN_F5: return STEP_F5;
        case SCAN_F6: return microprogram_only ? STEP_OTHER : STEP_F6;
        case SCAN_QUIT: return STEP_QUIT;
        default: return STEP_OTHER;
    }
}

void beep() {
    sound(660);
    delay(50);
    nosound();
}

static void set_step_mode(uint8_t each_subcycle, uint8_t each_cycle, uint8_t at_mpc_zero) {
    pause_each_subcycle = each_subcycle;
    pause_each_cycle = each_cycle;
    pause_at_mpc_zero = at_mpc_zero;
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
    while ((code = read_step_key()) == STEP_OTHER) beep();
    switch (code) {
        case STEP_F1: set_step_mode(1, 1, 0); break;
        case STEP_F2: set_step_mode(0, 1, 0); break;
        case STEP_F3: quit_at_pause("Program interrupted using F3\n");
        case STEP_F4: set_step_mode(0, 0, 0); break;
        case STEP_F5:
            set_step_mode(0, 0, 0);
            restart_requested = 1;
            break;
        case STEP_F6: set_step_mode(0, 0, 1); break;
        case STEP_QUIT: quit_at_pause("Program interrupted by a quit request\n");
    }
}

void wait_at_end() {
    uint8_t code;
    flush_trace_log();
    for (;;) {
        code = read_step_key();
        if (code == STEP_F3 || code == STEP_F5 || code == STEP_QUIT) break;
        beep();
    }
    if (code == STEP_F5) {
        set_step_mode(0, 0, 0);
        restart_requested = 1;
        setcolor(BLACK);
        outtextxy(121, 135, "End of Program");
    }
}

void subcycle_pause() {
    if (pause_each_subcycle || kbhit()) wait_for_step_key();
}

void cycle_pause(uint8_t new_mpc) {
    if (pause_each_cycle || kbhit() || (pause_at_mpc_zero && new_mpc == 0)) wait_for_step_key();
}
