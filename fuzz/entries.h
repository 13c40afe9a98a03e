// SPDX-License-Identifier: MIT
// What one fuzz input does, shared by the libFuzzer targets and the test
// that replays the kept inputs.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads the bytes as a program file; returns the status the reader ended
// with (-1 when it loaded the file).
int fuzz_read_program(const uint8_t* data, size_t size);

// A whole run of MIC1 1 in a private folder. The input is the program file,
// then optionally "\n%%\n" and the keys, then optionally "\n%%\n" and the
// file that replaces MIC1.D1 once the first pass has read it (a single DEL
// byte removes the file instead). Key bytes: '1'..'9' F1..F9, '0' F10,
// '-' F11, '=' F12, '|' the next batch, 'q' a quit request, 'e' Enter,
// 's' Esc, 't' Tab, 'b' Backspace, 'u' 'd' 'l' 'r' the arrows, 'h' Home,
// 'n' End, 'p' PgUp, 'g' PgDn, 'i' Ins, 'x' Del, DEL a front end's step
// back; bytes from 128 type the character of their low 7 bits, and other
// printable bytes type themselves.
// Returns the exit status.
int fuzz_whole_run(const uint8_t* data, size_t size);

// The cycles a pass of fuzz_whole_run may execute.
constexpr uint64_t FUZZ_CYCLE_LIMIT = 1000;

// Assembles a source with its includes, in a private folder. The input is
// main.mic, then optionally "\n%%\n" and the files 1, 2 (beside it), lib/3
// and lib/4 (lib is the -I folder), in that order; a file that the input
// does not reach is missing. Returns whether it assembled; what assembles
// must load exactly as assembled (that its listing assembles back to the
// same is fuzz_list's check: every file written here is one it may meet).
bool fuzz_assemble(const uint8_t* data, size_t size);

// Reads the bytes as a program file and lists it (mic1asm --list); what the
// reader loads must list to a source that assembles to the same. Returns
// whether the reader loaded it.
bool fuzz_list(const uint8_t* data, size_t size);

// Compares two trace logs: the reference, then optionally "\n%%\n" and the
// other log (without it, the log with itself). The other log goes over
// whole, a byte at a time and in pieces of varying sizes as the page hands
// its log over; every way must give the same status and words, and a log
// compared with itself never differs. Returns the status.
int fuzz_compare_logs(const uint8_t* data, size_t size);

// Reads a test file and writes its sheets. The input is the test file,
// then optionally "\n%%\n" and the hand-ins' names, one a line, then
// optionally "\n%%\n" and messages, one a line, dealt to the cases in turn
// (an empty one passes). The JUnit sheet must be XML 1.0's characters
// only, and no field of the CSV sheet may read as a formula. Returns
// whether the test file was read.
bool fuzz_grading_sheets(const uint8_t* data, size_t size);
