// SPDX-License-Identifier: MIT
// The page's Check: every case of a test file on the program the page runs,
// with mic1test's own parser, runs and checks, and a case's program file
// for the run on the screen. The page calls these in an instance of the
// module of their own (web/js/checks.js), so the machine they run on is
// not the one on the screen.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "tools/mic1test/grading.h"
#include "tools/mic1test/sheets.h"
#include "tools/mic1test/test_file.h"

namespace {

TestFile tests;
std::vector<CaseResult> results;
std::string program_path;
ProgramCache cache;
// The texts handed to the page; each call replaces the last one.
std::string line_text;
std::string message_text;
std::string program_text;

bool valid_case(int k) { return k >= 0 && size_t(k) < tests.cases.size() && size_t(k) < results.size(); }

}  // namespace

extern "C" {

// Reads the test file at tests_path and runs each of its cases on the
// program file at program. Returns 2 when the test file is wrong (its
// error lines in web_check_message), else 0 when every case passes and 1
// when any fails ("N passed, M failed" in web_check_message).
EMSCRIPTEN_KEEPALIVE int web_check_run(const char* tests_path, const char* program) {
    tests = TestFile{};
    results.clear();
    cache = ProgramCache{};
    program_path = program;
    message_text.clear();
    std::string text;
    if (!read_test_file(tests_path, text)) {
        message_text = std::string(tests_path) + ": error: cannot read the file\n";
        return 2;
    }
    if (!parse_test_file(tests_path, text, tests, message_text)) return 2;
    // No reference program here: a case that compares with one fails and
    // says so; the others run.
    int passed = 0;
    CaseRun run;
    for (const TestCase& test_case : tests.cases) {
        run_case(cache, program_path, test_case.settings, run);
        CaseResult result;
        judge_case(test_case.settings, run, nullptr, result);
        passed += result.passed;
        results.push_back(result);
    }
    int failed = int(results.size()) - passed;
    message_text = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n";
    return failed ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* web_check_message() { return message_text.c_str(); }
EMSCRIPTEN_KEEPALIVE int web_check_count() { return int(results.size()); }
EMSCRIPTEN_KEEPALIVE int web_check_passed(int k) { return valid_case(k) && results[k].passed; }

// The case's line as mic1test prints it: "PASS name (N cycles)" or
// "FAIL name (20=-3): ..."; a hidden case shows neither its values nor its
// message.
EMSCRIPTEN_KEEPALIVE const char* web_check_line(int k) {
    line_text = valid_case(k) ? student_case_line(tests.cases[k], results[k]) : "";
    return line_text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_check_name(int k) {
    line_text = valid_case(k) ? tests.cases[k].name : "";
    return line_text.c_str();
}

// The program file of case k: the program with the case's values set, as
// mic1test --write makes it. Empty when there is none (why, in
// web_check_message); a note on what the file holds may come with it.
EMSCRIPTEN_KEEPALIVE const char* web_check_program(int k) {
    program_text.clear();
    message_text.clear();
    if (!valid_case(k)) return "";
    const TestCase& test_case = tests.cases[k];
    if (test_case.settings.hidden) {
        message_text = "case '" + test_case.name + "' is hidden: its values are not shown";
        return "";
    }
    ProgramImage image;
    if (!case_program(cache, program_path, test_case.settings, image, message_text)) return "";
    program_text =
        case_program_file(image, "Program file for MIC1, written by the page: case '" + test_case.name + "'", &message_text);
    return program_text.c_str();
}

EMSCRIPTEN_KEEPALIVE int web_check_program_length() { return int(program_text.size()); }

}  // extern "C"
