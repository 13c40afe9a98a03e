// SPDX-License-Identifier: MIT
// A keyboard that types from a script, for the tests and the tools.
//
// The script is a list of batches separated by '|'; a batch is typed when
// the program waits for a key and the queue is empty. Keys: F1..F12, Enter,
// Esc, Tab, Backspace, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins,
// Del, Space, Quit (a closed window), Back (a step back, as a front end
// asks it), or a single printable character,
// separated by blanks; names may be in any case, unknown names type nothing.
// "F4 | F3" is F4 at the first wait and F3 at the next one. When the script
// has run out, a wait gets a quit request, so no test can hang. The script
// is copied (up to 64 KiB).
#pragma once

void script_keys(const char* script);

// What the program did with the backend since the last script_keys.
extern int script_beeps;
extern int script_waits;
extern int script_presents;
// Called at every wait, after the frame has been presented and before the
// next batch is typed: the tests look at the screen and the log there.
extern void (*script_on_wait)();
// Set to make backend_open fail, with this text as the error.
extern const char* script_open_error;
