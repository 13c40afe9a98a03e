// SPDX-License-Identifier: MIT
// The one way out for the trace log's bytes. The log formats its lines into a
// buffer of its own and hands it over here in blocks. The desktop build writes
// the file MIC1.Ln (log_output_file.cpp); another build may hand the blocks to
// somewhere else instead. Each call says whether it worked: false means that
// bytes may be lost, and the log treats that as the end of the run.
//
// The calls come in this order: open, then any number of writes and flushes,
// then close. An open may also come while the output is open: the run starts
// again, and the output it has stays its own in between. A failed open is
// not followed by a close, and gives up the output held before it.
//
// The log formats straight into a buffer the output lends it, so that a
// block need not be copied on its way out: the output may still be writing
// the blocks handed over before while the log fills the next buffer.
#pragma once
#include <cstddef>

// The log's blocks of 256 KiB, and the room a step may run past the end of
// one before the block is handed over.
constexpr size_t LOG_OUTPUT_BLOCK = size_t(1) << 18;
constexpr size_t LOG_OUTPUT_BUFFER = LOG_OUTPUT_BLOCK + 1024;

// Starts the log afresh under name: a log that already exists is truncated
// and rewritten. The file of the run's folder (named_path false) must be a
// regular file, reached without a link, that no other run is writing; a
// path the user named is opened as any named file is, links followed and a
// device or a pipe written as it stands.
bool open_log_output(const char* name, bool named_path);

// Where the log writes next: LOG_OUTPUT_BUFFER bytes, valid at any time.
char* log_output_buffer();

// Hands over the first count bytes (count > 0) of the buffer that
// log_output_buffer() gave last, all of them, after those before. The output
// may keep that buffer until it has written it: the log then writes only
// into the buffer log_output_buffer() gives now, though it may still read
// the old one. A failure may show here only at a later call, and it shows
// at the latest at the next flush or close.
bool write_log_output(const char* bytes, size_t count);

// The run is about to wait for a key: everything written so far must be
// readable by others now.
bool flush_log_output();

// The log is complete; whatever is still held goes out, and the output is
// released whether or not that worked.
bool close_log_output();
