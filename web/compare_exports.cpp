// SPDX-License-Identifier: MIT
// The page's comparison of its trace log with a reference log, with
// mic1diff's own comparison: each block the log writes is compared as it
// is written, and at the first difference a free run stops at its next
// pause point.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "app/run_state.h"
#include "app/step_history.h"
#include "tools/mic1diff/log_compare.h"
#include "web/page_log.h"

bool compare_stop_due;
bool compare_stop_owed;

namespace {

FILE* reference_file;
std::string reference_name;
std::string log_name;
LogComparison* comparison;
std::string report;

void restart_comparison() {
    end_comparison(comparison);
    comparison = nullptr;
    compare_stop_owed = false;
    report.clear();
    if (!reference_file) return;
    rewind(reference_file);
    std::string reference_side = reference_name, log_side = log_name;
    tell_sides_apart(reference_side, log_side, "this run's");
    comparison = start_comparison(reference_file, reference_side.c_str(), log_side.c_str(), report);
}

void take_bytes(const char* bytes, size_t count, bool may_stop) {
    if (!comparison || !comparison_wants_more(*comparison)) return;
    // Once decided, the bytes only complete the words: the run stopped once.
    // A step back's run again takes the stops it made from its history.
    bool decided = comparison_decided(*comparison);
    if (!compare_more(*comparison, bytes, count) || decided || replaying) return;
    if (may_stop) compare_stop_due = true;
    else if (cycles_completed() == 0) compare_stop_owed = true;
}

}  // namespace

bool comparing_log() { return comparison && !comparison_decided(*comparison); }
bool comparison_open() { return comparison != nullptr; }

void compare_log_opened(const char* name) {
    if (!reference_file) return;
    log_name = name;
    restart_comparison();
}

void compare_log_written(const char* bytes, size_t count) { take_bytes(bytes, count, true); }

void compare_log_closed() {
    if (comparison && comparison_wants_more(*comparison)) compare_rest(*comparison);
}

extern "C" {

// Compares the log named log with the reference log at path (shown as
// name) from the log's start. Returns 0 when the reference is no trace
// log (why, in web_compare_report), else 1; the page then hands over what
// the log holds already.
EMSCRIPTEN_KEEPALIVE int web_compare_start(const char* path, const char* name, const char* log) {
    if (reference_file) fclose(reference_file);
    reference_file = fopen(path, "rb");
    reference_name = name;
    log_name = log;
    compare_stop_due = false;
    if (!reference_file) {
        report = std::string(name) + ": error: cannot read the file\n";
        return 0;
    }
    restart_comparison();
    if (comparison) return 1;
    fclose(reference_file);
    reference_file = nullptr;
    return 0;
}

// The log written before the comparison started; a difference in it stops
// a free run when may_stop is set.
EMSCRIPTEN_KEEPALIVE void web_compare_feed(const char* bytes, int count, int may_stop) {
    take_bytes(bytes, size_t(count), may_stop != 0);
}

// The log had ended before the comparison started.
EMSCRIPTEN_KEEPALIVE void web_compare_finish() { compare_log_closed(); }

EMSCRIPTEN_KEEPALIVE void web_compare_end() {
    end_comparison(comparison);
    comparison = nullptr;
    if (reference_file) fclose(reference_file);
    reference_file = nullptr;
    compare_stop_due = false;
    compare_stop_owed = false;
    report.clear();
}

// -1 no comparison, 0 the logs agree so far, 1 they are the same to the
// end, 2 they differ, 3 a log is no trace log.
EMSCRIPTEN_KEEPALIVE int web_compare_state() {
    if (!comparison) return reference_file || !report.empty() ? 3 : -1;
    if (!comparison_decided(*comparison)) return 0;
    switch (comparison_status(*comparison, report)) {
        case LOGS_SAME: return 1;
        case LOGS_DIFFER: return 2;
        default: return 3;
    }
}

// Whether the next free run stops at once for a difference in the start
// values (the page's status then says why it stopped).
EMSCRIPTEN_KEEPALIVE int web_compare_stop_owed() { return compare_stop_owed; }

EMSCRIPTEN_KEEPALIVE const char* web_compare_report() {
    if (comparison) comparison_status(*comparison, report);
    return report.c_str();
}

}  // extern "C"
