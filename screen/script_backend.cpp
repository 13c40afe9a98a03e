// SPDX-License-Identifier: MIT
// The scripted keyboard: no window, no sound, keys typed from a script.
#include "screen/script_backend.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "screen/backend.h"
#include "screen/console.h"
#include "screen/graphics.h"


int script_beeps;
int script_waits;
int script_presents;
const char* script_open_error;
void (*script_on_wait)();

namespace {

// A copy, so callers may pass a temporary text.
char script_text[65536];
// Start of the next batch, or nullptr when the script has run out.
const char* next_batch;

struct KeyName {
    const char* name;
    uint8_t code;   // the character code, 0 for an extended key
    uint8_t scan;
};

const KeyName key_names[] = {
    {"F1", 0, SCAN_F1},       {"F2", 0, SCAN_F2},         {"F3", 0, SCAN_F3},
    {"F4", 0, SCAN_F4},       {"F5", 0, SCAN_F5},         {"F6", 0, SCAN_F6},
    {"F7", 0, SCAN_F7},       {"F8", 0, SCAN_F8},         {"F9", 0, SCAN_F9},
    {"F10", 0, SCAN_F10},     {"F11", 0, SCAN_F11},       {"F12", 0, SCAN_F12},
    {"Up", 0, SCAN_UP},       {"Down", 0, SCAN_DOWN},     {"Left", 0, SCAN_LEFT},
    {"Right", 0, SCAN_RIGHT}, {"Home", 0, SCAN_HOME},     {"End", 0, SCAN_END},
    {"PgUp", 0, SCAN_PAGE_UP}, {"PgDn", 0, SCAN_PAGE_DOWN}, {"Ins", 0, SCAN_INSERT},
    {"Del", 0, SCAN_DELETE},  {"Enter", 13, 0},           {"Esc", 27, 0},
    {"Tab", 9, 0},            {"Backspace", 8, 0},        {"Space", ' ', 0},
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Types one key given by the token [start, start + length). Unknown names
// type nothing.
void type_token(const char* start, size_t length) {
    if (length == 1) {
        unsigned char c = static_cast<unsigned char>(*start);
        if (c >= 32 && c < 127) push_key_code(c);
        return;
    }
    if (length == 4 && strncasecmp(start, "Quit", 4) == 0) {
        request_quit();
        return;
    }
    if (length == 4 && strncasecmp(start, "Back", 4) == 0) {
        push_step_back();
        return;
    }
    for (const KeyName& key : key_names) {
        if (strlen(key.name) == length && strncasecmp(start, key.name, length) == 0) {
            if (key.code != 0) {
                push_key_code(key.code);
            } else {
                push_extended_key(key.scan);
            }
            return;
        }
    }
}

void type_next_batch() {
    if (!next_batch) {
        // Out of keys: end the run instead of waiting for ever.
        request_quit();
        return;
    }
    const char* p = next_batch;
    while (*p && *p != '|') {
        while (is_blank(*p)) ++p;
        const char* start = p;
        while (*p && *p != '|' && !is_blank(*p)) ++p;
        if (p > start) type_token(start, static_cast<size_t>(p - start));
    }
    next_batch = *p == '|' ? p + 1 : nullptr;
}

}  // namespace

void script_keys(const char* script) {
    snprintf(script_text, sizeof script_text, "%s", script ? script : "");
    // An empty script has no batch at all.
    const char* p = script_text;
    while (is_blank(*p)) ++p;
    next_batch = *p ? script_text : nullptr;
    script_beeps = 0;
    script_waits = 0;
    script_presents = 0;
    reset_console();
}

bool backend_open(const char*, char* error, size_t error_size) {
    if (script_open_error) {
        snprintf(error, error_size, "%s", script_open_error);
        return false;
    }
    // The tools run headless: a signal ends the run like a closed window.
    install_quit_signal_handlers();
    return true;
}

void backend_close() { restore_quit_signal_handlers(); }

void backend_present() {
    settle_frame();
    ++script_presents;
}

// Keys typed ahead are only those of batches already typed.
bool backend_poll() { return false; }
// Keys come only at waits: a free run's pause points need ask only now and
// then, for a quit from a signal.
uint32_t backend_cycles_between_polls() { return 1024; }

// Keys come only at waits, but nothing here gains from unpaused cycles.
uint32_t backend_unpaused_cycles() { return 0; }

void backend_wait_for_key() {
    backend_present();
    ++script_waits;
    if (script_on_wait) script_on_wait();
    type_next_batch();
}

void backend_tone_on(int) { ++script_beeps; }
void backend_tone_off() {}
void backend_sleep(int) {}
