// Where two trace logs first differ, read as they stream: a line at a time
// from each, in buffers of a fixed size, so a log of any length costs the
// same memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mic1test/test_file.h"

enum CompareStatus { LOGS_SAME = 0, LOGS_DIFFER = 1, NOT_A_LOG = 2 };

// Compares the logs line by line; report says where they part, or that
// they do not, in words.
CompareStatus compare_logs(FILE* reference, const char* reference_name, FILE* other, const char* other_name,
                           std::string& report);

// Compares only the end dumps, at the places given (all of the dump when
// places is empty); report names each one that differs.
CompareStatus compare_final(FILE* reference, const char* reference_name, FILE* other, const char* other_name,
                            const std::vector<Place>& places, std::string& report);

// 1204 as "1,204".
std::string with_thousands(uint64_t number);
