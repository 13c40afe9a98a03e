// SPDX-License-Identifier: MIT
// Running test cases on hand-ins: loading each program once, a case's run
// on the machine without a window or log, its checks, and its program file.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "tools/mic1asm/asm.h"
#include "tools/mic1test/test_file.h"

// A program file or a source, loaded once.
struct LoadedProgram {
    bool loaded;
    ProgramImage image;
    std::string message;  // why it is not: the reader's or the assembler's first line
    std::string messages;  // and every one of the assembler's, a line each
    std::vector<SourceFile> files;  // a source's own file and every file it included
};

struct ProgramCache {
    IncludePath includes;
    std::map<std::string, LoadedProgram> programs;
};

// A source (name ending in .mic) is assembled; anything else is read as a
// program file. Each path is loaded once.
const LoadedProgram& load_program(ProgramCache& cache, const std::string& path);
// The micro and mac1 files the cases name, each loaded: false, and the
// test file's error line for the first one that cannot be used.
bool load_case_files(ProgramCache& cache, const TestFile& tests, std::string& error);
// The same for a hand-in: a symbolic link is refused unless the includes
// follow links (mic1test --follow-links).
const LoadedProgram& load_handin(ProgramCache& cache, const std::string& path);

enum RunEnding : uint8_t { RUN_ENDED, RUN_FAULT, RUN_RUNAWAY, RUN_NOT_LOADED };

struct CaseRun {
    RunEnding ending;
    uint64_t cycles;      // completed, a faulting one included
    std::string message;  // the fault, or why there was no run
    Word start_memory[MEMORY_WORDS];
    Word start_registers[REGISTER_COUNT];
    Word memory[MEMORY_WORDS];
    Word registers[REGISTER_COUNT];
    // The first store into each place, when the case checks writes: its
    // cycle from 1 (0: never) and microinstruction.
    uint64_t word_written[MEMORY_WORDS];
    uint8_t word_written_by[MEMORY_WORDS];
    uint64_t register_written[REGISTER_COUNT];
    uint8_t register_written_by[REGISTER_COUNT];
};

// The program a case runs: the hand-in, with the micro and mac1 files and
// the sets laid over it. False (and message) when a file is missing.
bool case_program(ProgramCache& cache, const std::string& handin, const CaseSettings& settings, ProgramImage& image,
                  std::string& message);

// Runs a program to its end, a fault or the case's runaway cap; with
// track_writes, the first store into each place is kept. A wall-clock limit
// in seconds (0: none) ends it as a runaway does. With profiled, the run is
// counted into a profile of the grader's own (case_profile); the program's
// profile (profile/profile.h) is never touched.
void run_program(const ProgramImage& image, uint64_t max_cycles, CaseRun& run, bool track_writes = false,
                 double seconds = 0, bool profiled = false);

// The wall-clock limit of each case that run_case makes, in seconds (0:
// none), and whether each is profiled: mic1test --timeout and --profile.
extern double case_timeout;
extern bool case_profiles;
// The profile of the last profiled run.
const Profile& case_profile();

// The same run taken a slice at a time (the page's Check, which must give
// the page its turns): begin, then advance until it says the run is over;
// run then holds what run_program gives. One run at a time.
void begin_program(const ProgramImage& image, uint64_t max_cycles, CaseRun& run, bool track_writes = false,
                   double seconds = 0, bool profiled = false);
// Runs up to cycles more cycles; true when the run is over.
bool advance_program(uint64_t cycles, CaseRun& run);

// Runs a case on a hand-in.
void run_case(ProgramCache& cache, const std::string& handin, const CaseSettings& settings, CaseRun& run);

struct CaseResult {
    bool passed;
    bool ran;  // cycles means something
    uint64_t cycles;
    std::string message;  // every failing check, or the fault
};

// Judges a run; reference is the reference program's run of the same case,
// or nullptr when there is none.
void judge_case(const CaseSettings& settings, const CaseRun& run, const CaseRun* reference, CaseResult& result);

// The program file that gives a case's program, as MIC1 reads it.
std::string case_program_file(const ProgramImage& image, const std::string& comment, std::string* note);
