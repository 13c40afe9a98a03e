// SPDX-License-Identifier: MIT
// Keyboard and speaker in PC terms, over the run's input
// (control/run_control.h): getch gives 0 and then a scan code for keys
// without a character code. For the programs that read keys as a PC does
// (tests/key_echo.cpp); the run itself takes typed input.
#pragma once
#include <cstdint>

#include "control/run_control.h"

// Scan codes of the extended keys (sent after a 0).
enum ScanCode : uint8_t {
    SCAN_F1 = 59, SCAN_F2, SCAN_F3, SCAN_F4, SCAN_F5, SCAN_F6, SCAN_F7, SCAN_F8, SCAN_F9, SCAN_F10,
    SCAN_HOME = 71, SCAN_UP = 72, SCAN_PAGE_UP = 73, SCAN_LEFT = 75, SCAN_RIGHT = 77,
    SCAN_END = 79, SCAN_DOWN = 80, SCAN_PAGE_DOWN = 81, SCAN_INSERT = 82, SCAN_DELETE = 83,
    SCAN_F11 = 133, SCAN_F12 = 134,
    // Not a PC key: what getch gives after a 0 for a quit request (a closed
    // window or a terminating signal).
    SCAN_QUIT = 255
};

// A step back or a stop request reads here as Esc, a key that is no step key.
int getch();
// Whether getch has something to give; lets the backend look for input.
int kbhit();
void sound(int hertz);
void delay(int milliseconds);
void nosound();

// The PC codes of a key, into the run's input.
inline void push_key_code(uint8_t code) { push_character(code); }
inline void push_extended_key(uint8_t scan) { push_key(scan); }
// The run's input in PC codes.
inline int keys_waiting() { return input_codes_waiting(); }
void reset_console();
