// SPDX-License-Identifier: MIT
// The trace log of one case, for mic1test --logs.
#pragma once
#include <cstdint>
#include <string>

// A folder of the run's own inside the logs folder, where each case's
// program file runs: ".mic1test.PID.XXXXXX", locked while the run lasts so
// that a later run can tell it from one whose run was killed.
struct LogWorkFolder {
    std::string path;
    int lock;  // the folder, opened and locked; -1 when there is none
};

// Removes the work folders that runs which are gone left in folder (a run
// killed by SIGKILL cannot remove its own), and makes this run's. False
// with message when it cannot be made.
bool open_log_work_folder(const std::string& folder, LogWorkFolder& work, std::string& message);
void close_log_work_folder(LogWorkFolder& work);
// For a run that SIGINT, SIGTERM or SIGHUP ends: clears this process's work
// folders with only the calls a signal handler may make. A process starts
// with none of its own (a worker, after the fork), for runs of cases cases.
void clear_work_folders_now();
void forget_work_folders(size_t cases);

struct CaseLogOutcome {
    uint64_t bytes;  // the log's size
    bool cut;        // cut off at the byte cap
};

// Runs the program file's text as mic1run does, cut off after max_cycles
// and after byte_cap bytes of log, and leaves its log at log_path; false
// with message when it cannot.
bool write_case_log(const LogWorkFolder& work, const std::string& program_file, uint64_t max_cycles,
                    uint64_t byte_cap, const std::string& log_path, CaseLogOutcome& outcome, std::string& message);
