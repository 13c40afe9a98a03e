// SPDX-License-Identifier: MIT
// Writes the log's blocks to an open file from a thread of its own, so that
// the run formats the next block while the system copies the last ones into
// the file: a free run then costs about the larger of the two, not their sum.
// The log formats straight into the writer's ring of buffers, so that no
// block is copied on the way.
//
// Used by log_output_file.cpp behind the seam, each call standing for the
// seam's call of the same meaning (tracelog/log_output.h).
#pragma once
#include <cstddef>

// From now on the blocks go out through write_block, which writes all of
// them or says it could not: in a thread of its own when threaded and one
// could be started, else in the call that hands a block over.
void start_log_writer(bool (*write_block)(const char* bytes, size_t count), bool threaded);

// The buffer the log fills next, LOG_OUTPUT_BUFFER bytes.
char* log_writer_buffer();

// Hands over the first count bytes of the buffer from log_writer_buffer().
// False when a block handed over before could not be written: the writer
// has stopped writing, and the file keeps what went out before the failure.
bool hand_to_log_writer(const char* bytes, size_t count);

// Waits until every block handed over is in the file; false as above.
bool wait_for_log_writer();

// Writes out what is still handed over, stops the thread; false as above.
bool stop_log_writer();
