// SPDX-License-Identifier: MIT
// Between the page's log output and its backend.
#pragma once
#include <cstddef>
#include <cstdint>

// Set when the log has passed another 256 MB: the backend stops a free run
// at its next pause point, as a key would.
extern bool log_step_due;
// How many cycles can surely run before the log passes its next 256 MB.
uint64_t cycles_before_log_step();

// The comparison with a reference log (compare_exports.cpp): it sees each
// block of the log as it is written. While it is undecided, a free run
// hands it the log at every pause point; compare_stop_due is set at the
// first difference, and the backend stops a free run there.
extern bool compare_stop_due;
// Set for a difference found before the first cycle has completed (in the
// start values), which no free run has stopped at: the run's first free
// run stops at its first pause point for it.
extern bool compare_stop_owed;
// A reference log is open for the comparison (decided or not).
bool comparison_open();
bool comparing_log();
void compare_log_opened(const char* name);
void compare_log_written(const char* bytes, size_t count);
void compare_log_closed();
