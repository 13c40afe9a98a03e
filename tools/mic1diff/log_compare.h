// SPDX-License-Identifier: MIT
// Where two trace logs first differ, read as they stream: a line at a time
// from each, in buffers of a fixed size, so a log of any length costs the
// same memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/places/places.h"

enum CompareStatus { LOGS_SAME = 0, LOGS_DIFFER = 1, NOT_A_LOG = 2 };

// Two logs of the same name would read alike in every message ("word 22 is
// 5 in MIC1.L1, 4 in MIC1.L1"): then they become "the reference NAME" and
// other_side's ("this run's NAME"); otherwise they stay. (On the command
// line two same names are one file, so mic1diff keeps them.)
void tell_sides_apart(std::string& reference_name, std::string& other_name, const char* other_side);

// Compares the logs line by line; report says where they part, or that
// they do not, in words.
CompareStatus compare_logs(FILE* reference, const char* reference_name, FILE* other, const char* other_name,
                           std::string& report);

// The same comparison with the other log handed over in pieces as a run
// writes it. Returns nullptr with the report when the reference is no
// trace log.
struct LogComparison;
LogComparison* start_comparison(FILE* reference, const char* reference_name, const char* other_name,
                                std::string& report);
// Compares the other log's next bytes with the reference; true once the
// comparison is decided (the logs differ, or one is no log).
bool compare_more(LogComparison& comparison, const char* bytes, size_t count);
// The other log has ended: the comparison is decided.
void compare_rest(LogComparison& comparison);
bool comparison_decided(const LogComparison& comparison);
// Whether more of the other log still matters: until the comparison is
// decided, and after a reference that stopped early, until the other's end
// says how far it goes (the report's words then change as it comes).
bool comparison_wants_more(const LogComparison& comparison);
// LOGS_SAME until decided; the report says what was found.
CompareStatus comparison_status(const LogComparison& comparison, std::string& report);
void end_comparison(LogComparison* comparison);

// Whether the reader knows the line as one of a log's (the head, a dump, a
// step, the end), rather than only showing it as it stands; every line the
// log's writer writes must be one (log_compare_test.cpp holds it to that).
bool reader_knows_line(const std::string& line);

// Compares only the end dumps, at the places given (all of the dump when
// places is empty); report names each one that differs.
CompareStatus compare_final(FILE* reference, const char* reference_name, FILE* other, const char* other_name,
                            const std::vector<Place>& places, std::string& report);
