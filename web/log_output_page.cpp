// SPDX-License-Identifier: MIT
// The trace log handed to the page: each block the log fills goes to the
// page as it is written, and the page keeps the whole log in its memory.
// No file system in between, so a block costs one copy (into engine.js's
// blocks of 16 MB).
#include <emscripten.h>

#include <cstdint>

#include "app/step_history.h"
#include "control/run_control.h"
#include "tracelog/log_output.h"
#include "tracelog/tracelog.h"
#include "web/page_log.h"

static uint64_t log_bytes;

EM_JS(void, page_log_open, (), { Module.mic1Page.logOpened(); });
// 0 when the page has no memory for the block: the run then ends as after
// a failed write of the file.
EM_JS(int, page_log_write, (const char* bytes, size_t count), {
    return Module.mic1Page.logWritten(HEAPU8.subarray(bytes, bytes + count)) ? 1 : 0;
});

// The log hands over at most a buffer's worth beyond what it has handed
// over, then as much as the cycles write: so many cycles can surely run,
// from any moment until the next block, before it passes its next step.
static void bound_cycles_before_log_step() {
    uint64_t step_at = (log_bytes / LOG_STEP + 1) * LOG_STEP;
    uint64_t room = step_at - log_bytes;
    uint64_t cycles = room > 2 * LOG_OUTPUT_BUFFER ? (room - 2 * LOG_OUTPUT_BUFFER) / MOST_LOG_BYTES_A_CYCLE : 0;
    bound_cycles_before_stop(STOP_LOG_STEP, cycles);
}

// The page copies each block as it takes it, so one buffer does.
static char page_log_buffer[LOG_OUTPUT_BUFFER];
char* log_output_buffer() { return page_log_buffer; }

bool open_log_output(const char* name, bool) {
    log_bytes = 0;
    bound_cycles_before_log_step();
    page_log_open();
    compare_log_opened(name);
    return true;
}

bool write_log_output(const char* bytes, size_t count) {
    if (!page_log_write(bytes, count)) return false;
    compare_log_written(bytes, count);
    bool stepped = (log_bytes + count) / LOG_STEP != log_bytes / LOG_STEP;
    log_bytes += count;
    // A step back's run again takes the stops it made from its history.
    if (stepped && !replaying) request_stop(STOP_LOG_STEP);
    bound_cycles_before_log_step();
    return true;
}

// The page has every block already.
bool flush_log_output() { return true; }
bool close_log_output() {
    compare_log_closed();
    return true;
}
