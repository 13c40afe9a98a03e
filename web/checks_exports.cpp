// SPDX-License-Identifier: MIT
// The page's Check: every case of a test file on the program the page runs,
// with mic1test's own parser, runs and checks, a slice at a time, and a
// case's program file for the run on the screen. The page calls these in
// its own instance, also while its run waits (web/js/checks.js): the cases
// run on the grader's machine, with no profile, their ends guarded, their
// reads noted in places of their own, so that the run on the screen finds
// each of its sections as it left it.
#include <emscripten.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Which files of the student's own or bundled ones the cases take.
std::string note_text;
// Where a Check is: the next case to judge, whether its run has begun,
// and the cycles run in all.
size_t next_case = 0;
bool case_under_way = false;
CaseRun run;
uint64_t cycles_run = 0;

bool valid_case(int k) { return k >= 0 && size_t(k) < tests.cases.size() && size_t(k) < results.size(); }

// The checks' files are in a folder of their own (checks.js writes them
// there), named from inside it as mic1test names them in its messages.
// Each call that reads them goes there and back, so that the page's run
// keeps its current folder, where its own files are.
const char CHECK_FOLDER[] = "/check";
char page_folder[PATH_MAX];

// False when the folder is not there: nothing is read then, so that no
// file of the page's is taken for one of the checks'.
bool enter_check_folder() {
    if (!getcwd(page_folder, sizeof page_folder)) snprintf(page_folder, sizeof page_folder, "/");
    return chdir(CHECK_FOLDER) == 0;
}

void leave_check_folder() {
    int back = chdir(page_folder);
    (void)back;
}

// The student's own sources (engine.js lays them out), then the bundled ones.
const char OWN_SOURCES[] = "/own";
const char EXAMPLE_SOURCES[] = "/examples/src";

bool regular_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool copy_file(const std::string& from, const std::string& to) {
    FILE* in = fopen(from.c_str(), "rb");
    if (!in) return false;
    FILE* out = fopen(to.c_str(), "wb");
    bool copied = out != nullptr;
    char buffer[65536];
    size_t got;
    while (copied && (got = fread(buffer, 1, sizeof buffer, in)) > 0) copied = fwrite(buffer, 1, got, out) == got;
    copied = copied && !ferror(in);
    fclose(in);
    if (out && fclose(out) != 0) copied = false;
    return copied;
}

// A micro or mac1 file named by its name alone that was not chosen with the
// test file is the student's own program of that name, else the bundled
// one, as mic1test takes its installed one: copied beside the test file, so
// that the messages name it as the test file does.
void find_own_or_bundled_files() {
    std::vector<std::string> done;
    for (const TestCase& test_case : tests.cases)
        for (const std::string* file : {&test_case.settings.micro_file, &test_case.settings.mac1_file}) {
            const std::string& name = *file;
            if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' || regular_file(name)) continue;
            bool seen = false;
            for (const std::string& d : done) seen = seen || d == name;
            if (seen) continue;
            done.push_back(name);
            std::string own = std::string(OWN_SOURCES) + "/" + name;
            std::string bundled = std::string(EXAMPLE_SOURCES) + "/" + name;
            if (regular_file(own) && copy_file(own, name))
                note_text += shown_text(tests.path) + " takes your own " + shown_text(name) +
                             " (from your programs), not the bundled one.\n";
            else if (regular_file(bundled) && copy_file(bundled, name))
                note_text += shown_text(tests.path) + " takes the bundled " + shown_text(name) + ".\n";
        }
}

int start_check(const char* tests_path, const char* program) {
    tests = TestFile{};
    results.clear();
    cache = ProgramCache{};
    // The micro and mac1 files' includes: the student's own, then the bundled.
    cache.includes.dirs = {OWN_SOURCES, EXAMPLE_SOURCES};
    cache.includes.confined = true;
    cache.includes.follow_links = false;
    note_text.clear();
    program_path = program;
    message_text.clear();
    next_case = 0;
    case_under_way = false;
    cycles_run = 0;
    std::string text;
    if (!read_test_file(tests_path, text)) {
        message_text = std::string(tests_path) + ": error: cannot read the file\n";
        return 2;
    }
    if (!parse_test_file(tests_path, text, tests, message_text)) {
        message_text = shown_lines(message_text);
        return 2;
    }
    find_own_or_bundled_files();
    // A file that cannot be used is the test file's error, before any case.
    if (!load_case_files(cache, tests, message_text)) return 2;
    return 0;
}

int advance_check(uint64_t budget, int cases) {
    while (next_case < tests.cases.size() && cases > 0) {
        const TestCase& test_case = tests.cases[next_case];
        if (!case_under_way) {
            ProgramImage image;
            if (!case_program(cache, program_path, test_case.settings, image, run.message)) {
                run.ending = RUN_NOT_LOADED;
                run.cycles = 0;
            } else {
                begin_program(image, test_case.settings.max_cycles, run, test_case.settings.checks_writes);
                case_under_way = true;
            }
        }
        if (case_under_way) {
            uint64_t before = run.cycles;
            bool over = advance_program(budget, run);
            uint64_t used = run.cycles > before ? run.cycles - before : 0;
            cycles_run += used;
            budget = budget > used ? budget - used : 0;
            if (!over) return 1;
            case_under_way = false;
        }
        CaseResult result;
        judge_case(test_case.settings, run, nullptr, result);
        results.push_back(result);
        next_case++;
        cases--;
        if (budget == 0) break;
    }
    if (next_case < tests.cases.size()) return 1;
    int passed = 0;
    for (const CaseResult& result : results) passed += result.passed;
    int failed = int(results.size()) - passed;
    message_text = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n";
    return 0;
}

const char* case_program_text(int k) {
    program_text.clear();
    message_text.clear();
    if (!valid_case(k)) return "";
    const TestCase& test_case = tests.cases[k];
    if (test_case.settings.hidden) {
        message_text = "case '" + shown_text(test_case.name) + "' is hidden: its values are not shown";
        return "";
    }
    ProgramImage image;
    if (!case_program(cache, program_path, test_case.settings, image, message_text)) return "";
    program_text =
        case_program_file(image, "Program file for MIC1, written by the page: case '" + test_case.name + "'", &message_text);
    return program_text.c_str();
}

}  // namespace

extern "C" {

// Reads the test file at tests_path (in the checks' folder) for a Check of
// the program file there. Returns 2 when the test file is wrong (its error
// lines in web_check_message), else 0: the cases then run in
// web_check_advance.
EMSCRIPTEN_KEEPALIVE int web_check_start(const char* tests_path, const char* program) {
    if (!enter_check_folder()) {
        tests = TestFile{};
        results.clear();
        message_text = std::string(tests_path) + ": error: cannot read the file\n";
        return 2;
    }
    int status = start_check(tests_path, program);
    leave_check_folder();
    return status;
}

// Runs the cases on, at most about cycles cycles and cases cases in this
// call, so that the page has its turn between calls. Returns 1 while cases
// remain, else 0 when every case has run: 0 passed, "N passed, M failed"
// in web_check_message. No reference program here: a case that compares
// with one fails and says so; the others run.
EMSCRIPTEN_KEEPALIVE int web_check_advance(double cycles, int cases) {
    if (!enter_check_folder()) return 0;
    int more = advance_check(cycles < 1 ? 1 : uint64_t(cycles), cases);
    leave_check_folder();
    return more;
}

// For the cases not run yet: how many the test file has, the cycles run so
// far in all, and the name of the case under way.
EMSCRIPTEN_KEEPALIVE int web_check_total() { return int(tests.cases.size()); }
EMSCRIPTEN_KEEPALIVE double web_check_cycles() { return double(cycles_run); }
EMSCRIPTEN_KEEPALIVE const char* web_check_next_name() {
    line_text = next_case < tests.cases.size() ? shown_text(tests.cases[next_case].name) : "";
    return line_text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_check_message() { return message_text.c_str(); }
// Which of the student's own files and the bundled ones the cases take, a
// line each.
EMSCRIPTEN_KEEPALIVE const char* web_check_note() { return note_text.c_str(); }
EMSCRIPTEN_KEEPALIVE int web_check_count() { return int(results.size()); }
EMSCRIPTEN_KEEPALIVE int web_check_passed(int k) { return valid_case(k) && results[k].passed; }

// The case's line as mic1test prints it: "PASS name (N cycles)" or
// "FAIL name (20=-3): ..."; a hidden case shows neither its values nor its
// message. Shown as mic1test shows it, so that no byte of a name (a NUL
// above all, which would end the text here) comes through raw.
EMSCRIPTEN_KEEPALIVE const char* web_check_line(int k) {
    line_text = valid_case(k) ? shown_text(student_case_line(tests.cases[k], results[k])) : "";
    return line_text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_check_name(int k) {
    line_text = valid_case(k) ? shown_text(tests.cases[k].name) : "";
    return line_text.c_str();
}

// The program file of case k: the program with the case's values set, as
// mic1test --write makes it. Empty when there is none (why, in
// web_check_message); a note on what the file holds may come with it.
EMSCRIPTEN_KEEPALIVE const char* web_check_program(int k) {
    if (!enter_check_folder()) return "";
    const char* text = case_program_text(k);
    leave_check_folder();
    return text;
}

EMSCRIPTEN_KEEPALIVE int web_check_program_length() { return int(program_text.size()); }

}  // extern "C"
