// SPDX-License-Identifier: MIT
// Between the page's log output and its comparison with a reference log.
#pragma once
#include <cstddef>
#include <cstdint>

// Each time the page's log passes another LOG_STEP bytes, a free run stops
// at its next pause point (STOP_LOG_STEP), so that a run without end cannot
// take all of the page's memory unasked.
constexpr uint64_t LOG_STEP = uint64_t(256) << 20;

// The comparison with a reference log (compare_exports.cpp): it sees each
// block of the log as it is written, and while it is undecided it looks at
// every pause point (look_at_pause_points), so that a free run stops at the
// pause point right after the first difference (STOP_DIFFERENCE).
void compare_log_opened(const char* name);
void compare_log_written(const char* bytes, size_t count);
void compare_log_closed();
// The run stopped for the difference: none is owed to a later free run.
void compare_stop_taken();
