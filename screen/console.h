// SPDX-License-Identifier: MIT
// Keyboard and speaker in PC terms: getch gives 0 and then a scan code for
// keys without a character code.
#pragma once
#include <cstdint>

// Scan codes of the extended keys (sent after a 0).
enum ScanCode : uint8_t {
    SCAN_F1 = 59, SCAN_F2, SCAN_F3, SCAN_F4, SCAN_F5, SCAN_F6, SCAN_F7, SCAN_F8, SCAN_F9, SCAN_F10,
    SCAN_HOME = 71, SCAN_UP = 72, SCAN_PAGE_UP = 73, SCAN_LEFT = 75, SCAN_RIGHT = 77,
    SCAN_END = 79, SCAN_DOWN = 80, SCAN_PAGE_DOWN = 81, SCAN_INSERT = 82, SCAN_DELETE = 83,
    SCAN_F11 = 133, SCAN_F12 = 134,
    // Not a PC key: a closed window or a terminating signal.
    SCAN_QUIT = 255,
    // Not a PC key either: a step back, asked by a front end.
    SCAN_BACK = 254
};

int getch();
int kbhit();
void sound(int hertz);
void delay(int milliseconds);
void nosound();

// Filled by the backends.
void push_key_code(uint8_t code);
void push_extended_key(uint8_t scan);
void request_quit();
bool quit_requested();
void reset_console();
// SIGINT, SIGTERM and SIGHUP become a quit request while installed.
void install_quit_signal_handlers();
void restore_quit_signal_handlers();
int keys_waiting();
