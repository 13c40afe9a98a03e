// SPDX-License-Identifier: MIT
// The trace log of one case, for mic1test --logs.
#pragma once
#include <cstdint>
#include <string>

// Runs the program file's text as mic1run does, cut off after max_cycles,
// and leaves its log at log_path; false with message when it cannot.
bool write_case_log(const std::string& program_file, uint64_t max_cycles, const std::string& log_path,
                    std::string& message);
