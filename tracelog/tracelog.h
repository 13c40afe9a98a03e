// SPDX-License-Identifier: MIT
// The trace log MIC1.Ln: the textual record of one run.
#pragma once
#include <cstddef>

#include "machine/machine.h"

// The most bytes one cycle adds to the log (its four steps' lines).
constexpr size_t MOST_LOG_BYTES_A_CYCLE = 4096;

// Creates the log afresh (mode "w"); false when it cannot be created. The
// argument is the file number as given on the command line, which the
// message of a failed write quotes as the open message does. A path the user
// named (named_path) is opened as any named file and quoted as it is; the
// run's own MIC1.Ln must be a regular file, not a link, that no other run
// writes. Opened again while open, the log starts again without letting its
// file go in between.
bool open_trace_log(const char* name, const char* argument, bool named_path);
// Writes out what is buffered and closes the log; harmless when closed.
// Here and at every write, a write or close that fails ends the program as
// a fatal error, "Cannot write output log file MIC1.L<argument>": a log
// that lost lines must never look complete.
void close_trace_log();
// The same for a program already ending with an error of its own: the log
// keeps what it can, and that error's message stands.
void close_trace_log_after_error();
// Writes out what is buffered: the run is about to wait for a key.
void flush_trace_log();

void log_dump_state(const Word memory[], const Word registers[]);

void log_banner();
void log_source_line(uint8_t microprogram_only);
void log_start_dump(const Word memory[], const Word registers[]);
void log_fetch(uint8_t mpc);
// The row is the decode cache's entry of the fetched address (address): the log keeps
// its text of the field lines while the entry's log_lines says they hold.
void log_decoding(const DatapathState& state, const MicroFields& fields, DecodedRow& row, uint8_t address,
                  uint8_t microprogram_only);
void log_subcycle3(Word amux_output, uint8_t mar_loaded, const DatapathState& state, uint8_t microprogram_only);
void log_subcycle4(const CycleOutcome& outcome, uint8_t new_mpc, const DatapathState& state,
                   const MicroFields& fields, uint8_t microprogram_only);
void log_end(const Word memory[], const Word registers[]);
// The last line of a run that its cycle cap stopped, so that a log cut there
// is told from one that a fault or a quit ended.
void log_cycle_cap(uint64_t cycles);
