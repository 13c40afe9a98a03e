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
#include "control/run_control.h"
#include "tools/mic1diff/log_compare.h"
#include "tracelog/tracelog.h"
#include "web/page_log.h"

namespace {

FILE* reference_file;
std::string reference_name;
std::string log_name;
LogComparison* comparison;
std::string report;

// A difference found before the first cycle has completed (in the start
// values): the run waits there as at every start, which forgets its stop
// request, so the first free run stops at its first pause point for it.
bool stop_owed;

void watch_pause_points();

// At every pause point the comparison sees the log up to there, so that the
// run stops at the pause point right after the first difference.
void hand_over_log() {
    if (stop_owed && !step.pause_each_subcycle && !step.pause_each_cycle) {
        stop_owed = false;
        request_stop(STOP_DIFFERENCE);
        watch_pause_points();
        return;
    }
    if (comparison && !comparison_decided(*comparison)) flush_trace_log();
}

// The comparison looks at the pause points until it is decided, and then
// while a stop is owed.
void watch_pause_points() {
    bool looking = stop_owed || (comparison && !comparison_decided(*comparison));
    look_at_pause_points(STOP_DIFFERENCE, looking ? hand_over_log : nullptr);
}

void restart_comparison() {
    end_comparison(comparison);
    comparison = nullptr;
    stop_owed = false;
    report.clear();
    if (reference_file) {
        rewind(reference_file);
        std::string reference_side = reference_name, log_side = log_name;
        tell_sides_apart(reference_side, log_side, "this run's");
        comparison = start_comparison(reference_file, reference_side.c_str(), log_side.c_str(), report);
    }
    watch_pause_points();
}

void take_bytes(const char* bytes, size_t count, bool may_stop) {
    if (!comparison || !comparison_wants_more(*comparison)) return;
    // Once decided, the bytes only complete the words: the run stopped once.
    // A step back's run again takes the stops it made from its history.
    bool decided = comparison_decided(*comparison);
    if (!compare_more(*comparison, bytes, count) || decided) return;
    if (may_stop && !replaying) request_stop(STOP_DIFFERENCE);
    if (!replaying && cycles_completed() == 0) stop_owed = true;
    watch_pause_points();
}

}  // namespace

void compare_log_opened(const char* name) {
    if (!reference_file) return;
    log_name = name;
    restart_comparison();
}

void compare_log_written(const char* bytes, size_t count) { take_bytes(bytes, count, true); }

void compare_stop_taken() {
    if (!stop_owed) return;
    stop_owed = false;
    watch_pause_points();
}

void compare_log_closed() {
    if (comparison && comparison_wants_more(*comparison)) compare_rest(*comparison);
    watch_pause_points();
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
    stop_owed = false;
    watch_pause_points();
    if (reference_file) fclose(reference_file);
    reference_file = nullptr;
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
EMSCRIPTEN_KEEPALIVE int web_compare_stop_owed() { return stop_owed; }

EMSCRIPTEN_KEEPALIVE const char* web_compare_report() {
    if (comparison) comparison_status(*comparison, report);
    return report.c_str();
}

}  // extern "C"
