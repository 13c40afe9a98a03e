// SPDX-License-Identifier: MIT
// A file of test cases for mic1test: what each case sets before a run and
// what it expects after it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tools/places/places.h"

enum ExpectKind : uint8_t { EXPECT_NONE, EXPECT_VALUE, EXPECT_UNCHANGED, EXPECT_REFERENCE };

struct Expectation {
    ExpectKind kind;
    Word value;
    int line;  // where it was written, for the messages about it
};

// Whether the run may store into a place: "expect WHERE written" (at least
// once) or "expect WHERE not written" (never, whatever the final value).
enum WriteKind : uint8_t { WRITE_FREE, WRITE_NEVER, WRITE_SOME };

// What a case runs with: the common part, with the case's own directives
// laid over it place by place.
struct CaseSettings {
    bool word_set[MEMORY_WORDS];
    Word word_value[MEMORY_WORDS];
    bool register_set[REGISTER_COUNT];
    Word register_value[REGISTER_COUNT];
    Expectation word_expect[MEMORY_WORDS];
    Expectation register_expect[REGISTER_COUNT];
    WriteKind word_writes[MEMORY_WORDS];
    WriteKind register_writes[REGISTER_COUNT];
    bool cycles_checked;
    uint64_t cycles_at_most;
    uint64_t max_cycles;     // 0: not given here
    std::string micro_file;  // "" : the hand-in's own; else resolved against the test file's folder
    std::string mac1_file;
    bool expects_something;
    bool checks_writes;  // some place is written or not written
    int points;          // what the case is worth; 0: not given here
    bool hidden;         // kept out of what a student sees
};

struct TestCase {
    std::string name;
    int line;
    // The case's own sets as written, "20=-3", for the lines that name it.
    std::vector<std::string> inputs;
    CaseSettings own;
    CaseSettings settings;  // common and own together
};

struct TestFile {
    std::string path;
    CaseSettings common;
    std::vector<TestCase> cases;
    int reference_line;  // the first "= reference", 0 when there is none
    bool scored;         // some case has points
};

// A runaway cap when the file names none.
constexpr uint64_t DEFAULT_MAX_CYCLES = 1000000;

// Reads the tests from text (path names the file in the messages and is the
// base of micro and mac1 files). On faults the result is false and errors
// holds "PATH:LINE:COL: error: ...\n" lines.
bool parse_test_file(const std::string& path, const std::string& text, TestFile& file, std::string& errors);


// The whole of a test file; only a plain file is one.
bool read_test_file(const char* path, std::string& text);
