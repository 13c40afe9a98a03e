// SPDX-License-Identifier: MIT
// mic1test TESTS HANDIN...: every case of a test file on each hand-in (a
// program file or a .mic source), without a window or a log. Status 0 when
// all pass, 1 when any fails, 2 when the test file or the command line is
// wrong.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "tools/mic1test/case_log.h"
#include "tools/mic1test/grading.h"
#include "tools/mic1test/sheets.h"
#include "tools/mic1test/test_file.h"

static const char usage_text[] =
    "Usage: mic1test [options] TESTS HANDIN...\n"
    "       mic1test --write CASE -o PROGRAM_FILE TESTS HANDIN\n"
    "Runs every case of the test file TESTS on each hand-in (a program file, or a .mic source).\n"
    "  --reference FILE  the program that '= reference' compares with\n"
    "  --csv FILE        a row per hand-in and case: hand-in,case,result,cycles,message\n"
    "  --junit FILE      JUnit XML: a testsuite per hand-in, a testcase per case\n"
    "  --logs DIR        a trace log per hand-in and case in DIR\n"
    "  --write CASE      write one case's program file (CASE: its name or number) to -o FILE\n"
    "  -I DIR            look for a source's .include files in DIR too\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n"
    "Exit status: 0 all cases pass, 1 a case fails, 2 a wrong test file or command line.\n";

constexpr int STATUS_WRONG = 2;

static int usage_error(const std::string& message) {
    fprintf(stderr, "mic1test: %s\n%s", message.c_str(), usage_text);
    return STATUS_WRONG;
}

struct Options {
    const char* reference;
    const char* csv;
    const char* junit;
    const char* logs;
    const char* write_case;
    const char* output;
    std::vector<std::string> include_dirs;
    std::vector<const char*> files;  // the tests, then the hand-ins
};

constexpr int GO_ON = -1;

static int parse_arguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        struct ValueOption {
            const char* name;
            const char** into;
        } value_options[] = {{"--reference", &options.reference}, {"--csv", &options.csv},
                             {"--junit", &options.junit},         {"--logs", &options.logs},
                             {"--write", &options.write_case},    {"-o", &options.output}};
        bool taken = false;
        for (ValueOption& option : value_options) {
            if (strcmp(argument, option.name) != 0) continue;
            if (i + 1 == argc) return usage_error(std::string(option.name) + " needs a value");
            if (*option.into) return usage_error(std::string("more than one ") + option.name);
            *option.into = argv[++i];
            taken = true;
        }
        if (taken) continue;
        if (strcmp(argument, "-I") == 0) {
            if (i + 1 == argc) return usage_error("-I needs a folder");
            options.include_dirs.push_back(argv[++i]);
        } else if (strncmp(argument, "-I", 2) == 0) {
            options.include_dirs.push_back(argument + 2);
        } else if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0) {
            fputs(usage_text, stdout);
            return 0;
        } else if (strcmp(argument, "--version") == 0) {
            fputs("mic1test (MIC1) " MIC1_VERSION "\n", stdout);
            return 0;
        } else if (argument[0] == '-' && argument[1] != 0) {
            return usage_error(std::string("unknown option ") + argument);
        } else {
            options.files.push_back(argument);
        }
    }
    if (options.files.empty()) return usage_error("no test file given");
    if (options.files.size() == 1) return usage_error("no hand-in given");
    if (options.write_case && !options.output) return usage_error("--write needs -o PROGRAM_FILE");
    if (options.output && !options.write_case) return usage_error("-o goes with --write CASE");
    if (options.write_case && options.files.size() != 2) return usage_error("--write takes one hand-in");
    return GO_ON;
}

static bool write_text(const char* path, const std::string& text) {
    FILE* file = fopen(path, "w");
    if (!file) return false;
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0) written = false;
    return written;
}

// A line as it may go to a terminal or a script: a hand-in's name (and a
// message that quotes it) shows each control character as '?', so that no
// name can begin a line of its own or write over one.
static std::string printable(std::string text) {
    for (char& c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return text;
}

// Whether path names a file that is read (through a link, or by another
// name): the test file, a program loaded into the cache, or a file one of
// its sources included. Writing there would destroy it.
static bool names_an_input(const char* path, const char* tests_path, const ProgramCache& cache) {
    struct stat out, in;
    if (stat(path, &out) != 0 || !S_ISREG(out.st_mode)) return false;
    auto same = [&](const char* name) {
        return stat(name, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    };
    if (same(tests_path)) return true;
    for (const auto& [name, program] : cache.programs) {
        if (same(name.c_str())) return true;
        for (const SourceFile& file : program.files)
            if (file.device == (unsigned long long)out.st_dev && file.inode == (unsigned long long)out.st_ino)
                return true;
    }
    return false;
}

// Every program a run may read, loaded before anything is written, so that
// an output can be checked against all of them.
static void load_inputs(ProgramCache& cache, const TestFile& tests, const Options& options) {
    if (options.reference) load_program(cache, options.reference);
    for (size_t i = 1; i < options.files.size(); i++) load_program(cache, options.files[i]);
    for (const TestCase& test_case : tests.cases) {
        if (!test_case.settings.micro_file.empty()) load_program(cache, test_case.settings.micro_file);
        if (!test_case.settings.mac1_file.empty()) load_program(cache, test_case.settings.mac1_file);
    }
}

// The case that --write names: by name first, else by number from 1.
static int find_case(const TestFile& tests, const char* wanted) {
    for (size_t k = 0; k < tests.cases.size(); k++)
        if (tests.cases[k].name == wanted) return int(k);
    char* end = nullptr;
    long number = strtol(wanted, &end, 10);
    if (*wanted && !*end && number >= 1 && size_t(number) <= tests.cases.size()) return int(number - 1);
    return -1;
}

static int write_case_file(ProgramCache& cache, const TestFile& tests, const Options& options) {
    int k = find_case(tests, options.write_case);
    if (k < 0) return usage_error(std::string("no case is called '") + options.write_case + "'");
    const char* handin = options.files[1];
    if (names_an_input(options.output, options.files[0], cache))
        return usage_error("-o names an input file; nothing was written");
    const TestCase& test_case = tests.cases[k];
    ProgramImage image;
    std::string message;
    if (!case_program(cache, handin, test_case.settings, image, message)) {
        fprintf(stderr, "mic1test: %s\n", printable(message).c_str());
        return 1;
    }
    std::string note;
    std::string text = case_program_file(
        image, "Program file for MIC1, written by mic1test: case '" + test_case.name + "' on " + handin, &note);
    if (!note.empty()) fprintf(stderr, "mic1test: note: %s\n", note.c_str());
    if (!write_text(options.output, text)) {
        fprintf(stderr, "%s: error: cannot write the file\n", options.output);
        return 1;
    }
    return 0;
}

// A name for a file: the hand-in's own without its folder, with only
// letters, digits, '.', '-' and '_'.
static std::string file_name_part(const std::string& path) {
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            c = '_';
    if (name.empty() || name[0] == '.') name = "_" + name;
    return name;
}

// Each hand-in's logs under a name of its own, also for two of one name.
static std::vector<std::string> log_names(const std::vector<const char*>& handins) {
    std::vector<std::string> names;
    for (const char* handin : handins) {
        std::string base = file_name_part(handin), name = base;
        for (int n = 2;; n++) {
            bool taken = false;
            for (const std::string& other : names) taken = taken || other == name;
            if (!taken) break;
            name = base + "-" + std::to_string(n);
        }
        names.push_back(name);
    }
    return names;
}

int main(int argc, char** argv) {
    Options options = {};
    // A closed pipe or a file-size limit must not kill a grading run: the
    // write fails instead, and the sheets are still written.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    int status = parse_arguments(argc, argv, options);
    if (status != GO_ON) return status;

    const char* tests_path = options.files[0];
    std::string text, errors;
    if (!read_test_file(tests_path, text)) {
        fprintf(stderr, "%s: error: cannot read the file\n", tests_path);
        return STATUS_WRONG;
    }
    TestFile tests;
    if (!parse_test_file(tests_path, text, tests, errors)) {
        fputs(errors.c_str(), stderr);
        return STATUS_WRONG;
    }
    if (tests.reference_line && !options.reference && !options.write_case) {
        fprintf(stderr, "%s:%d: error: the case compares with a reference: give it with --reference FILE\n",
                tests_path, tests.reference_line);
        return STATUS_WRONG;
    }
    if (options.logs) {
        struct stat info;
        if (stat(options.logs, &info) != 0 || !S_ISDIR(info.st_mode))
            return usage_error(std::string("--logs needs a folder that exists: ") + options.logs);
    }

    ProgramCache cache;
    cache.includes = default_include_path();
    cache.includes.dirs = options.include_dirs;
    load_inputs(cache, tests, options);
    if (options.write_case) return write_case_file(cache, tests, options);
    if (options.csv && names_an_input(options.csv, tests_path, cache))
        return usage_error("--csv names an input file; nothing was written");
    if (options.junit && names_an_input(options.junit, tests_path, cache))
        return usage_error("--junit names an input file; nothing was written");

    std::vector<const char*> handins(options.files.begin() + 1, options.files.end());
    std::vector<std::string> names = options.logs ? log_names(handins) : std::vector<std::string>();
    // The reference's run of each case, made once.
    std::vector<CaseRun> reference_runs(options.reference ? tests.cases.size() : 0);
    for (size_t k = 0; k < reference_runs.size(); k++)
        run_case(cache, options.reference, tests.cases[k].settings, reference_runs[k]);

    std::vector<HandinResults> results;
    bool several = handins.size() > 1;
    int passed = 0, failed = 0, logs_status = 0;
    CaseRun run;
    for (size_t h = 0; h < handins.size(); h++) {
        const char* handin = handins[h];
        HandinResults handin_results = {handin, {}};
        const LoadedProgram& program = load_program(cache, handin);
        if (!program.loaded) {
            fprintf(stderr, "mic1test: %s\n", printable(program.message).c_str());
            // The assembler's other messages, after the first.
            size_t at = program.messages.compare(0, program.message.size(), program.message) == 0
                            ? program.message.size() + 1
                            : program.messages.size();
            while (at < program.messages.size()) {
                size_t end = program.messages.find('\n', at);
                if (end == std::string::npos) end = program.messages.size();
                fprintf(stderr, "mic1test: %s\n", printable(program.messages.substr(at, end - at)).c_str());
                at = end + 1;
            }
        }
        int handin_passed = 0;
        for (size_t k = 0; k < tests.cases.size(); k++) {
            const TestCase& test_case = tests.cases[k];
            run_case(cache, handin, test_case.settings, run);
            CaseResult result;
            judge_case(test_case.settings, run, options.reference ? &reference_runs[k] : nullptr, result);
            handin_passed += result.passed;
            std::string line = (several ? std::string(handin) + ": " : "") + case_line(test_case, result);
            printf("%s\n", printable(line).c_str());
            if (options.logs && run.ending != RUN_NOT_LOADED) {
                ProgramImage image;
                std::string message;
                if (case_program(cache, handin, test_case.settings, image, message)) {
                    std::string log = std::string(options.logs) + "/" + names[h] + "." + std::to_string(k + 1) + ".L";
                    std::string file = case_program_file(image, "case " + std::to_string(k + 1), nullptr);
                    if (!write_case_log(file, test_case.settings.max_cycles, log, message)) {
                        fprintf(stderr, "mic1test: %s\n", printable(message).c_str());
                        logs_status = 1;
                    }
                }
            }
            handin_results.cases.push_back(result);
        }
        int handin_failed = int(tests.cases.size()) - handin_passed;
        if (several)
            printf("%s: %d passed, %d failed\n", printable(handin).c_str(), handin_passed, handin_failed);
        passed += handin_passed;
        failed += handin_failed;
        results.push_back(handin_results);
    }
    printf("%d passed, %d failed\n", passed, failed);

    int sheet_status = logs_status;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("mic1test: cannot write the results to standard output\n", stderr);
        sheet_status = 1;
    }
    if (options.csv && !write_text(options.csv, csv_sheet(tests, results))) {
        fprintf(stderr, "%s: error: cannot write the file\n", options.csv);
        sheet_status = 1;
    }
    if (options.junit && !write_text(options.junit, junit_sheet(tests, results))) {
        fprintf(stderr, "%s: error: cannot write the file\n", options.junit);
        sheet_status = 1;
    }
    return failed || sheet_status ? 1 : 0;
}
