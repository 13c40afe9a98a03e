// SPDX-License-Identifier: MIT
// mic1test TESTS HANDIN...: every case of a test file on each hand-in (a
// program file or a .mic source), without a window or a log. Status 0 when
// all pass, 1 when any fails, 2 when the test file or the command line is
// wrong.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "profile/profile.h"
#include "tools/mic1test/case_log.h"
#include "tools/mic1test/grading.h"
#include "tools/mic1test/outputs.h"
#include "tools/mic1test/sheets.h"
#include "tools/mic1test/test_file.h"

static const char usage_text[] =
    "Usage: mic1test [options] [--] TESTS HANDIN...\n"
    "       mic1test --write CASE -o PROGRAM_FILE [--] TESTS HANDIN\n"
    "Runs every case of the test file TESTS on each hand-in (a program file, or a .mic source).\n"
    "Options go before TESTS; every name after it is a hand-in.\n"
    "  --reference FILE  the program that '= reference' compares with\n"
    "  --csv FILE        a row per hand-in and case: hand-in,case,result,cycles,message\n"
    "  --junit FILE      JUnit XML: a testsuite per hand-in, a testcase per case\n"
    "  --logs DIR        a trace log per hand-in and case in DIR, and DIR/index.csv\n"
    "  --log-max SIZE    cut each log at SIZE bytes (K, M, G: binary; 64M when not given)\n"
    "  --logs-max SIZE   write at most SIZE bytes of logs in all (4G when not given)\n"
    "  --profile DIR     a profile (CSV, as mic1run --profile) per hand-in and case in DIR\n"
    "  --write CASE      write one case's program file (CASE: its name or number) to -o FILE\n"
    "  -I DIR            look for a source's .include files in DIR too\n"
    "  --follow-links    take hand-ins and included files that are symbolic links\n"
    "  --                the end of the options\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n"
    "Exit status: 0 all cases pass, 1 a case fails, 2 a wrong test file or command line.\n";

constexpr int STATUS_WRONG = 2;

static int usage_error(const std::string& message) {
    fprintf(stderr, "mic1test: %s\n%s", message.c_str(), usage_text);
    return STATUS_WRONG;
}

constexpr uint64_t DEFAULT_LOG_MAX = 64ULL << 20;
constexpr uint64_t DEFAULT_LOGS_MAX = 4ULL << 30;

struct Options {
    const char* reference;
    const char* csv;
    const char* junit;
    const char* logs;
    const char* profiles;
    const char* write_case;
    const char* output;
    const char* log_max;
    const char* logs_max;
    uint64_t log_max_bytes;
    uint64_t logs_max_bytes;
    std::vector<std::string> include_dirs;
    const char* follow_links;  // set (to "") when given
    std::vector<const char*> files;  // the tests, then the hand-ins
};

constexpr int GO_ON = -1;

enum OptionKind { OPTION_VALUE, OPTION_FOLDERS, OPTION_FLAG, OPTION_HELP, OPTION_VERSION };

struct OptionEntry {
    const char* name;
    OptionKind kind;
    const char** value;                // OPTION_VALUE: given once; OPTION_FLAG: set to ""
    std::vector<std::string>* values;  // OPTION_FOLDERS: given any number of times
};

// Every option, in one place.
static std::vector<OptionEntry> option_table(Options& o) {
    return {
        {"--reference", OPTION_VALUE, &o.reference, nullptr},
        {"--csv", OPTION_VALUE, &o.csv, nullptr},
        {"--junit", OPTION_VALUE, &o.junit, nullptr},
        {"--logs", OPTION_VALUE, &o.logs, nullptr},
        {"--log-max", OPTION_VALUE, &o.log_max, nullptr},
        {"--logs-max", OPTION_VALUE, &o.logs_max, nullptr},
        {"--profile", OPTION_VALUE, &o.profiles, nullptr},
        {"--write", OPTION_VALUE, &o.write_case, nullptr},
        {"-o", OPTION_VALUE, &o.output, nullptr},
        {"-I", OPTION_FOLDERS, nullptr, &o.include_dirs},
        {"--follow-links", OPTION_FLAG, &o.follow_links, nullptr},
        {"-h", OPTION_HELP, nullptr, nullptr},
        {"--help", OPTION_HELP, nullptr, nullptr},
        {"--version", OPTION_VERSION, nullptr, nullptr},
    };
}

// A size in bytes: digits, then K, M or G (powers of 1024) or nothing.
static bool read_size(const char* text, uint64_t& bytes) {
    char* end = nullptr;
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    unsigned long long number = strtoull(text, &end, 10);
    if (errno) return false;
    int shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10, end++;
    else if (*end == 'M' || *end == 'm') shift = 20, end++;
    else if (*end == 'G' || *end == 'g') shift = 30, end++;
    if (*end || number == 0 || number > (~0ULL >> (shift + 1))) return false;
    bytes = number << shift;
    return true;
}

// Options come first; the first name that is none (or the one after "--")
// is the test file, and every name after it is a hand-in, whatever it looks
// like, so that no hand-in's name is taken for an option.
static int parse_arguments(int argc, char** argv, Options& options) {
    std::vector<OptionEntry> table = option_table(options);
    int i = 1;
    for (; i < argc; i++) {
        const char* argument = argv[i];
        if (strcmp(argument, "--") == 0) {
            i++;
            break;
        }
        if (argument[0] != '-' || argument[1] == 0) break;
        const OptionEntry* found = nullptr;
        const char* attached = nullptr;  // -IDIR
        for (const OptionEntry& entry : table) {
            if (strcmp(argument, entry.name) == 0) found = &entry;
            else if (entry.kind == OPTION_FOLDERS && strncmp(argument, entry.name, strlen(entry.name)) == 0)
                found = &entry, attached = argument + strlen(entry.name);
            if (found) break;
        }
        if (!found) return usage_error(std::string("unknown option ") + argument);
        switch (found->kind) {
            case OPTION_HELP: fputs(usage_text, stdout); return 0;
            case OPTION_VERSION: fputs("mic1test (MIC1) " MIC1_VERSION "\n", stdout); return 0;
            case OPTION_FLAG: *found->value = ""; break;
            case OPTION_VALUE:
            case OPTION_FOLDERS: {
                const char* value = attached;
                if (!value) {
                    if (i + 1 == argc)
                        return usage_error(std::string(found->name) +
                                           (found->kind == OPTION_FOLDERS ? " needs a folder" : " needs a value"));
                    value = argv[++i];
                }
                if (found->values) {
                    found->values->push_back(value);
                } else {
                    if (*found->value) return usage_error(std::string("more than one ") + found->name);
                    *found->value = value;
                }
            }
        }
    }
    for (; i < argc; i++) options.files.push_back(argv[i]);
    if (options.files.empty()) return usage_error("no test file given");
    if (options.files.size() == 1) return usage_error("no hand-in given");
    if (options.write_case && !options.output) return usage_error("--write needs -o PROGRAM_FILE");
    if (options.output && !options.write_case) return usage_error("-o goes with --write CASE");
    if (options.write_case && options.files.size() != 2) return usage_error("--write takes one hand-in");
    options.log_max_bytes = DEFAULT_LOG_MAX;
    options.logs_max_bytes = DEFAULT_LOGS_MAX;
    if (options.log_max && !read_size(options.log_max, options.log_max_bytes))
        return usage_error(std::string("--log-max takes a size such as 64M, not ") + options.log_max);
    if (options.logs_max && !read_size(options.logs_max, options.logs_max_bytes))
        return usage_error(std::string("--logs-max takes a size such as 4G, not ") + options.logs_max);
    if ((options.log_max || options.logs_max) && !options.logs)
        return usage_error("--log-max and --logs-max go with --logs DIR");
    return GO_ON;
}

// Every program a run may read, loaded before anything is written, so that
// an output can be checked against all of them.
static void load_inputs(ProgramCache& cache, const TestFile& tests, const Options& options) {
    if (options.reference) load_program(cache, options.reference);
    for (size_t i = 1; i < options.files.size(); i++) load_handin(cache, options.files[i]);
    for (const TestCase& test_case : tests.cases) {
        if (!test_case.settings.micro_file.empty()) load_program(cache, test_case.settings.micro_file);
        if (!test_case.settings.mac1_file.empty()) load_program(cache, test_case.settings.mac1_file);
    }
}

// An output named by an option: refused (status 2, nothing runs) when it is
// a file the run reads or one that cannot be replaced by a plain file.
static bool output_refused(const char* option, const char* path, const InputSet& inputs, int& status) {
    std::string why;
    if (names_an_input(inputs, path)) {
        status = usage_error(std::string(option) + " names an input file; nothing was written");
        return true;
    }
    if (!output_allowed(path, why)) {
        status = usage_error(std::string(option) + " " + shown_text(path) + " " + why + "; nothing was written");
        return true;
    }
    return false;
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

static int write_case_file(ProgramCache& cache, const TestFile& tests, const Options& options,
                           const InputSet& inputs) {
    int k = find_case(tests, options.write_case);
    if (k < 0) return usage_error(std::string("no case is called '") + shown_text(options.write_case) + "'");
    const char* handin = options.files[1];
    int refused;
    if (output_refused("-o", options.output, inputs, refused)) return refused;
    const TestCase& test_case = tests.cases[k];
    ProgramImage image;
    std::string message;
    if (!case_program(cache, handin, test_case.settings, image, message)) {
        fprintf(stderr, "mic1test: %s\n", shown_text(message).c_str());
        return 1;
    }
    std::string note;
    std::string text = case_program_file(
        image, "Program file for MIC1, written by mic1test: case '" + test_case.name + "' on " + handin, &note);
    if (!note.empty()) fprintf(stderr, "mic1test: note: %s\n", note.c_str());
    if (!write_output_file(options.output, text)) {
        fprintf(stderr, "%s: error: cannot write the file\n", shown_text(options.output).c_str());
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

static std::string log_path(const char* folder, const std::string& name, size_t k) {
    return std::string(folder) + "/" + name + "." + std::to_string(k + 1) + ".L";
}

// Each hand-in's logs under a name of its own, also for two of one name,
// and never the name of a file the run reads (a hand-in in the logs folder
// called as another's log would be).
static std::vector<std::string> log_names(const std::vector<const char*>& handins, const char* folder, size_t cases,
                                          const InputSet& inputs) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const char* handin : handins) {
        std::string base = file_name_part(handin), name = base;
        for (int n = 2;; n++) {
            bool free = !taken.count(name);
            for (size_t k = 0; free && k < cases; k++) free = !names_an_input(inputs, log_path(folder, name, k).c_str());
            if (free) break;
            name = base + "-" + std::to_string(n);
        }
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

// The logs of a run: where they go, how much of them, and the index.
struct LogsRun {
    const char* folder;
    uint64_t log_max;
    uint64_t left;  // of the folder's cap
    bool full_told;
    LogWorkFolder work;
    std::string index;  // index.csv's rows
};

static std::string size_text(uint64_t bytes) {
    if (bytes % (1ULL << 30) == 0) return std::to_string(bytes >> 30) + "G";
    if (bytes % (1ULL << 20) == 0) return std::to_string(bytes >> 20) + "M";
    if (bytes % (1ULL << 10) == 0) return std::to_string(bytes >> 10) + "K";
    return std::to_string(bytes);
}

// One case's log, and its row in the index; false when a log was lost.
static bool keep_case_log(LogsRun& logs, ProgramCache& cache, const char* handin, const TestCase& test_case, size_t k,
                          const std::string& name, const Options& options) {
    std::string path = log_path(logs.folder, name, k);
    std::string file_name = path.substr(strlen(logs.folder) + 1);
    auto row = [&](uint64_t bytes, const std::string& note) {
        logs.index += csv_field(note.rfind("not written", 0) == 0 ? "" : file_name) + "," + csv_field(handin) + "," +
                      csv_field(test_case.name) + "," + std::to_string(bytes) + "," + csv_field(note) + "\r\n";
    };
    ProgramImage image;
    std::string message;
    if (!case_program(cache, handin, test_case.settings, image, message)) {
        row(0, "not written: the hand-in did not load");
        return true;
    }
    if (logs.left == 0) {
        if (!logs.full_told)
            fprintf(stderr, "mic1test: note: the logs reached --logs-max (%s); no more logs are written\n",
                    size_text(options.logs_max_bytes).c_str());
        logs.full_told = true;
        row(0, "not written: --logs-max reached");
        return true;
    }
    uint64_t cap = logs.log_max < logs.left ? logs.log_max : logs.left;
    std::string file = case_program_file(image, "case " + std::to_string(k + 1), nullptr);
    CaseLogOutcome outcome;
    if (!write_case_log(logs.work, file, test_case.settings.max_cycles, cap, path, outcome, message)) {
        fprintf(stderr, "mic1test: %s\n", shown_text(message).c_str());
        row(outcome.bytes, "not written: cannot write the log");
        return false;
    }
    logs.left -= outcome.bytes < logs.left ? outcome.bytes : logs.left;
    if (outcome.cut) {
        const char* option = cap == logs.log_max ? "--log-max" : "--logs-max";
        fprintf(stderr, "mic1test: note: %s is cut at %s bytes (%s)\n", shown_text(path).c_str(),
                std::to_string(outcome.bytes).c_str(), option);
        row(outcome.bytes, std::string("cut at ") + option);
    } else {
        row(outcome.bytes, "");
    }
    return true;
}

// The profile of the case just run, never onto a file the run reads.
static bool write_case_profile(const std::string& path, const InputSet& inputs) {
    if (names_an_input(inputs, path.c_str())) return false;
    FILE* file = fopen(path.c_str(), "w");
    if (!file) return false;
    Profile settled;
    profile_settled(profile, settled);
    bool written = write_profile_csv(file, settled);
    if (fclose(file) != 0) written = false;
    return written;
}

int main(int argc, char** argv) {
    Options options = {};
    // A closed pipe or a file-size limit must not kill a grading run: the
    // write fails instead, and the sheets are still written.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    int status = parse_arguments(argc, argv, options);
    if (status != GO_ON) return status;
    quiet_endings = true;

    const char* tests_path = options.files[0];
    std::string text, errors;
    if (!read_test_file(tests_path, text)) {
        fprintf(stderr, "%s: error: cannot read the file\n", shown_text(tests_path).c_str());
        return STATUS_WRONG;
    }
    TestFile tests;
    if (!parse_test_file(tests_path, text, tests, errors)) {
        fputs(errors.c_str(), stderr);
        return STATUS_WRONG;
    }
    if (tests.reference_line && !options.reference && !options.write_case) {
        fprintf(stderr, "%s:%d: error: the case compares with a reference: give it with --reference FILE\n",
                shown_text(tests_path).c_str(), tests.reference_line);
        return STATUS_WRONG;
    }
    if (options.logs) {
        struct stat info;
        if (stat(options.logs, &info) != 0 || !S_ISDIR(info.st_mode))
            return usage_error(std::string("--logs needs a folder that exists: ") + shown_text(options.logs));
    }
    if (options.profiles) {
        struct stat info;
        if (stat(options.profiles, &info) != 0 || !S_ISDIR(info.st_mode))
            return usage_error(std::string("--profile needs a folder that exists: ") + shown_text(options.profiles));
        profile_on = 1;
    }

    ProgramCache cache;
    cache.includes = default_include_path();
    cache.includes.dirs = options.include_dirs;
    // Hand-ins may be hostile: their includes read only the folders given.
    cache.includes.confined = true;
    cache.includes.follow_links = options.follow_links != nullptr;
    load_inputs(cache, tests, options);
    InputSet inputs;
    add_input(inputs, tests_path);
    add_cache_inputs(inputs, cache);
    if (options.write_case) return write_case_file(cache, tests, options, inputs);
    if (options.csv && output_refused("--csv", options.csv, inputs, status)) return status;
    if (options.junit && output_refused("--junit", options.junit, inputs, status)) return status;
    std::string index_path = options.logs ? std::string(options.logs) + "/index.csv" : "";
    if (options.logs && output_refused("--logs", index_path.c_str(), inputs, status)) return status;

    std::vector<const char*> handins(options.files.begin() + 1, options.files.end());
    LogsRun logs = {options.logs, options.log_max_bytes, options.logs_max_bytes, false, {"", -1}, ""};
    std::vector<std::string> names;
    if (options.profiles && !options.logs) names = log_names(handins, options.profiles, tests.cases.size(), inputs);
    if (options.logs) {
        names = log_names(handins, options.logs, tests.cases.size(), inputs);
        std::string message;
        if (!open_log_work_folder(options.logs, logs.work, message)) {
            fprintf(stderr, "mic1test: %s\n", shown_text(message).c_str());
            return 1;
        }
    }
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
            fprintf(stderr, "mic1test: %s\n", shown_text(program.message).c_str());
            // The assembler's other messages, after the first.
            size_t at = program.messages.compare(0, program.message.size(), program.message) == 0
                            ? program.message.size() + 1
                            : program.messages.size();
            while (at < program.messages.size()) {
                size_t end = program.messages.find('\n', at);
                if (end == std::string::npos) end = program.messages.size();
                fprintf(stderr, "mic1test: %s\n", shown_text(program.messages.substr(at, end - at)).c_str());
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
            std::string line = (several ? shown_text(handin) + ": " : "") + shown_text(case_line(test_case, result));
            printf("%s\n", line.c_str());
            if (options.logs && !keep_case_log(logs, cache, handin, test_case, k, names[h], options)) logs_status = 1;
            if (options.profiles && run.ending != RUN_NOT_LOADED) {
                std::string path =
                    std::string(options.profiles) + "/" + names[h] + "." + std::to_string(k + 1) + ".csv";
                if (!write_case_profile(path, inputs)) {
                    fprintf(stderr, "mic1test: %s: cannot write the profile\n", shown_text(path).c_str());
                    logs_status = 1;
                }
            }
            handin_results.cases.push_back(result);
        }
        int handin_failed = int(tests.cases.size()) - handin_passed;
        if (several)
            printf("%s: %d passed, %d failed\n", shown_text(handin).c_str(), handin_passed, handin_failed);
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
    auto write_sheet = [&](const char* path, const std::string& sheet) {
        if (write_output_file(path, sheet)) return;
        fprintf(stderr, "%s: error: cannot write the file\n", shown_text(path).c_str());
        sheet_status = 1;
    };
    if (options.logs) {
        close_log_work_folder(logs.work);
        write_sheet(index_path.c_str(), "log,hand-in,case,bytes,note\r\n" + logs.index);
    }
    if (options.csv) write_sheet(options.csv, csv_sheet(tests, results));
    if (options.junit) write_sheet(options.junit, junit_sheet(tests, results));
    return failed || sheet_status ? 1 : 0;
}
