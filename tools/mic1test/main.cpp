// SPDX-License-Identifier: MIT
// mic1test TESTS HANDIN...: every case of a test file on each hand-in (a
// program file or a .mic source), without a window or a log. Status 0 when
// all pass, 1 when any fails, 2 when the test file or the command line is
// wrong.
#include <poll.h>
#include <sys/mman.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "profile/profile.h"
#include "tools/mic1diff/log_compare.h"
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
    "  --report DIR      a Markdown file per hand-in in DIR, to hand back to its student\n"
    "  --gradescope FILE the autograders' results.json for the one hand-in\n"
    "  --timeout SECONDS end a case that runs longer, as one that reaches max-cycles\n"
    "  --from FILE       read more hand-ins from FILE, one name a line\n"
    "  -j N              grade in N processes at once (the same output as one)\n"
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
    const char* report;
    const char* gradescope;
    const char* timeout;
    const char* from;
    const char* jobs;
    double timeout_seconds;
    int jobs_count;
    uint64_t log_max_bytes;
    uint64_t logs_max_bytes;
    std::vector<std::string> include_dirs;
    const char* follow_links;  // set (to "") when given
    std::vector<const char*> files;  // the tests, then the hand-ins
    std::vector<std::string> handins;  // those, and the ones --from names
};

// Lies outside the exit statuses 0 to 2, so main can tell "carry on" from a result that ends the
// program.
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
        {"--report", OPTION_VALUE, &o.report, nullptr},
        {"--gradescope", OPTION_VALUE, &o.gradescope, nullptr},
        {"--timeout", OPTION_VALUE, &o.timeout, nullptr},
        {"--from", OPTION_VALUE, &o.from, nullptr},
        {"-j", OPTION_VALUE, &o.jobs, nullptr},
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
    if (options.files.size() == 1 && !options.from) return usage_error("no hand-in given");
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
    if (options.timeout) {
        char* end = nullptr;
        options.timeout_seconds = strtod(options.timeout, &end);
        if (end == options.timeout || *end || !(options.timeout_seconds > 0 && options.timeout_seconds <= 1e6))
            return usage_error(std::string("--timeout takes a number of seconds, not ") + options.timeout);
    }
    options.jobs_count = 1;
    if (options.jobs) {
        char* end = nullptr;
        long jobs = strtol(options.jobs, &end, 10);
        if (end == options.jobs || *end || jobs < 1 || jobs > 256)
            return usage_error(std::string("-j takes a number of processes 1..256, not ") + options.jobs);
        options.jobs_count = int(jobs);
    }
    if (options.write_case && (options.report || options.gradescope || options.from || options.logs))
        return usage_error("--write goes with no other output");
    return GO_ON;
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
    // Names go first, so a case called "3" is found by that name even when it is not the third.
    for (size_t k = 0; k < tests.cases.size(); k++)
        if (tests.cases[k].name == wanted) return int(k);
    char* end = nullptr;
    long number = strtol(wanted, &end, 10);
    // The whole argument must be a number within the list: "2" gives index 1, while "2x", "0" and
    // an empty text give -1. A number too big for long comes back from strtol as the largest long
    // and fails the range check.
    if (*wanted && !*end && number >= 1 && size_t(number) <= tests.cases.size()) return int(number - 1);
    return -1;
}

static int write_case_file(ProgramCache& cache, const TestFile& tests, const Options& options,
                           const InputSet& inputs) {
    int k = find_case(tests, options.write_case);
    if (k < 0) return usage_error(std::string("no case is called '") + shown_text(options.write_case) + "'");
    const char* handin = options.handins[0].c_str();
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
    // Room for what follows it ("-2.100.csv"), within a file name's bound.
    if (name.size() > 200) name.resize(200);
    return name;
}

static std::string log_path(const char* folder, const std::string& name, size_t k) {
    return std::string(folder) + "/" + name + "." + std::to_string(k + 1) + ".L";
}

static std::string report_path(const char* folder, const std::string& name) {
    return std::string(folder) + "/" + name + ".md";
}

static std::string profile_path(const char* folder, const std::string& name, size_t k) {
    return std::string(folder) + "/" + name + "." + std::to_string(k + 1) + ".csv";
}

// Each hand-in's files (its logs and profiles, or its report) under a name
// of its own, also for two of one name, and never the name of a file the
// run reads (a hand-in in the folder called as another's log would be).
// The folders not given are null.
static std::vector<std::string> output_names(const std::vector<std::string>& handins, size_t cases,
                                             const InputSet& inputs, const char* logs, const char* profiles,
                                             const char* report) {
    std::vector<std::string> names;
    std::set<std::string> taken, bases;
    // A second of one name takes no name that a later hand-in has as its own.
    for (const std::string& handin : handins) bases.insert(file_name_part(handin));
    for (const std::string& handin : handins) {
        std::string base = file_name_part(handin), name = base;
        for (int n = 2;; n++) {
            bool free = !taken.count(name) && (name == base || !bases.count(name));
            if (report) free = free && !names_an_input(inputs, report_path(report, name).c_str());
            for (size_t k = 0; logs && free && k < cases; k++)
                free = !names_an_input(inputs, log_path(logs, name, k).c_str());
            for (size_t k = 0; profiles && free && k < cases; k++)
                free = !names_an_input(inputs, profile_path(profiles, name, k).c_str());
            if (free) break;
            name = base + "-" + std::to_string(n);
        }
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

static std::string size_text(uint64_t bytes) {
    if (bytes % (1ULL << 30) == 0) return std::to_string(bytes >> 30) + "G";
    if (bytes % (1ULL << 20) == 0) return std::to_string(bytes >> 20) + "M";
    if (bytes % (1ULL << 10) == 0) return std::to_string(bytes >> 10) + "K";
    return std::to_string(bytes);
}

// What one hand-in's grading gives, kept until it is printed: in the order
// of the command line, whichever process made it.
struct HandinOutput {
    std::string out, err;  // its lines on standard output and standard error
    std::string index;     // its rows of the logs' index
    std::string profile_index, report_index;  // and of the profiles' and the report's
    std::vector<CaseResult> cases;
    bool failed_write;     // a log or a report that could not be written
};

// What every hand-in's grading shares. The logs' byte budget is shared by
// all processes of a run (memory that the workers map in common).
struct Grading {
    const Options* options;
    const TestFile* tests;
    ProgramCache* cache;
    std::vector<CaseRun> reference_runs;
    std::vector<std::string> log_names, report_names, profile_names;
    const InputSet* inputs;
    bool several;
    std::atomic<uint64_t>* logs_left;
    std::atomic<bool>* logs_full_told;
    LogWorkFolder logs_work;    // this process's, made when first needed
    LogWorkFolder report_work;  // for the logs that a report compares
    std::vector<std::string> reference_logs;  // made once a case needs one
};

static bool work_folder(LogWorkFolder& work, const char* folder, HandinOutput& output) {
    if (work.lock >= 0) return true;
    std::string message;
    if (open_log_work_folder(folder, work, message)) return true;
    output.err += "mic1test: " + shown_text(message) + "\n";
    return false;
}

// One case's log, and its row in the index; false when a log was lost.
static bool keep_case_log(Grading& g, const std::string& handin, size_t h, size_t k, HandinOutput& output) {
    const Options& options = *g.options;
    const TestCase& test_case = g.tests->cases[k];
    std::string path = log_path(options.logs, g.log_names[h], k);
    std::string file_name = path.substr(strlen(options.logs) + 1);
    auto row = [&](uint64_t bytes, const std::string& note) {
        output.index += csv_field(note.rfind("not written", 0) == 0 ? "" : file_name) + "," + csv_field(handin) +
                        "," + csv_field(test_case.name) + "," + std::to_string(bytes) + "," + csv_field(note) + "\r\n";
    };
    ProgramImage image;
    std::string message;
    if (!case_program(*g.cache, handin, test_case.settings, image, message)) {
        row(0, "not written: the hand-in did not load");
        return true;
    }
    // The budget is taken before the log is written and what it did not
    // use given back, so that processes writing at once stay within it.
    uint64_t cap = options.log_max_bytes, left = g.logs_left->load();
    do {
        cap = options.log_max_bytes < left ? options.log_max_bytes : left;
    } while (cap && !g.logs_left->compare_exchange_weak(left, left - cap));
    if (cap == 0) {
        if (!g.logs_full_told->exchange(true))
            output.err += "mic1test: note: the logs reached --logs-max (" + size_text(options.logs_max_bytes) +
                          "); no more logs are written\n";
        row(0, "not written: --logs-max reached");
        return true;
    }
    if (!work_folder(g.logs_work, options.logs, output)) {
        g.logs_left->fetch_add(cap);
        row(0, "not written: cannot write the log");
        return false;
    }
    std::string file = case_program_file(image, "case " + std::to_string(k + 1), nullptr);
    CaseLogOutcome outcome;
    bool written = write_case_log(g.logs_work, file, test_case.settings.max_cycles, cap, path, outcome, message);
    g.logs_left->fetch_add(cap - (outcome.bytes < cap ? outcome.bytes : cap));
    if (!written) {
        output.err += "mic1test: " + shown_text(message) + "\n";
        row(outcome.bytes, "not written: cannot write the log");
        return false;
    }
    if (outcome.cut) {
        const char* option = cap == options.log_max_bytes ? "--log-max" : "--logs-max";
        output.err += "mic1test: note: " + shown_text(path) + " is cut at " + std::to_string(outcome.bytes) +
                      " bytes (" + option + ")\n";
        row(outcome.bytes, std::string("cut at ") + option);
    } else {
        row(outcome.bytes, "");
    }
    return true;
}

// The profile of the case just run, never onto a file the run reads.
static bool write_case_profile(const std::string& path, const InputSet& inputs) {
    if (names_an_input(inputs, path.c_str())) return false;
    char* text = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&text, &size);
    if (!file) return false;
    Profile settled;
    profile_settled(case_profile(), settled);
    bool written = write_profile_csv(file, settled);
    if (fclose(file) != 0) written = false;
    written = written && write_folder_file(path, std::string(text, size));
    free(text);
    return written;
}

// Where a failing case's log first parts from the reference's, in
// mic1diff's words; "" when it cannot be told.
static std::string parting_from_reference(Grading& g, const std::string& handin, size_t k, HandinOutput& output) {
    const Options& options = *g.options;
    const TestCase& test_case = g.tests->cases[k];
    if (!work_folder(g.report_work, options.report, output)) return "";
    std::string message;
    CaseLogOutcome outcome;
    ProgramImage image;
    if (g.reference_logs.empty()) g.reference_logs.resize(g.tests->cases.size());
    std::string& reference_log = g.reference_logs[k];
    if (reference_log.empty()) {
        std::string path = g.report_work.path + "/reference." + std::to_string(k + 1) + ".L";
        if (!case_program(*g.cache, options.reference, test_case.settings, image, message)) return "";
        std::string file = case_program_file(image, "case " + std::to_string(k + 1), nullptr);
        if (!write_case_log(g.report_work, file, test_case.settings.max_cycles, options.log_max_bytes, path, outcome,
                            message))
            return "";
        reference_log = path;
    }
    std::string path = g.report_work.path + "/handin.L";
    if (!case_program(*g.cache, handin, test_case.settings, image, message)) return "";
    std::string file = case_program_file(image, "case " + std::to_string(k + 1), nullptr);
    std::string report;
    if (write_case_log(g.report_work, file, test_case.settings.max_cycles, options.log_max_bytes, path, outcome,
                       message)) {
        FILE* reference = fopen(reference_log.c_str(), "r");
        FILE* other = fopen(path.c_str(), "r");
        if (reference && other)
            compare_logs(reference, "the model solution's log", other, "your program's log", report);
        if (reference) fclose(reference);
        if (other) fclose(other);
    }
    unlink(path.c_str());
    while (!report.empty() && report.back() == '\n') report.pop_back();
    // The lines of the logs that it quotes name the work folder's files:
    // the first line, in words, is what a student needs.
    return report.substr(0, report.find('\n'));
}

static void grade_handin(Grading& g, size_t h, const std::string& handin, HandinOutput& output) {
    const Options& options = *g.options;
    const TestFile& tests = *g.tests;
    ProgramCache& cache = *g.cache;
    const LoadedProgram& program = load_handin(cache, handin);
    if (!program.loaded) {
        output.err += "mic1test: " + shown_text(program.message) + "\n";
        // The assembler's other messages, after the first.
        size_t at = program.messages.compare(0, program.message.size(), program.message) == 0
                        ? program.message.size() + 1
                        : program.messages.size();
        while (at < program.messages.size()) {
            size_t end = program.messages.find('\n', at);
            if (end == std::string::npos) end = program.messages.size();
            output.err += "mic1test: " + shown_text(program.messages.substr(at, end - at)) + "\n";
            at = end + 1;
        }
    }
    CaseRun run;
    std::string prefix = g.several ? shown_text(handin) + ": " : "";
    for (size_t k = 0; k < tests.cases.size(); k++) {
        const TestCase& test_case = tests.cases[k];
        run_case(cache, handin, test_case.settings, run);
        CaseResult result;
        judge_case(test_case.settings, run, options.reference ? &g.reference_runs[k] : nullptr, result);
        output.out += prefix + shown_text(case_line(test_case, result)) + "\n";
        if (options.profiles) {
            std::string path = profile_path(options.profiles, g.profile_names[h], k);
            std::string note;
            if (run.ending == RUN_NOT_LOADED) {
                note = "not written: the hand-in did not load";
            } else if (!write_case_profile(path, *g.inputs)) {
                output.err += "mic1test: " + shown_text(path) + ": cannot write the profile\n";
                output.failed_write = true;
                note = "not written: cannot write the profile";
            }
            output.profile_index += csv_field(note.empty() ? path.substr(strlen(options.profiles) + 1) : "") + "," +
                                    csv_field(handin) + "," + csv_field(test_case.name) + "," + csv_field(note) +
                                    "\r\n";
        }
        if (options.logs && !keep_case_log(g, handin, h, k, output)) output.failed_write = true;
        output.cases.push_back(result);
    }
    HandinResults results = {handin, output.cases};
    Score score = score_of(tests, results);
    if (tests.scored)
        output.out += prefix + score_line(score) + "\n";
    else if (g.several)
        output.out += prefix + std::to_string(score.passed) + " passed, " + std::to_string(score.cases - score.passed) +
                      " failed\n";
    if (options.report) {
        std::vector<std::string> partings(tests.cases.size());
        if (options.reference && program.loaded)
            for (size_t k = 0; k < tests.cases.size(); k++)
                if (!output.cases[k].passed && output.cases[k].ran && !tests.cases[k].settings.hidden)
                    partings[k] = parting_from_reference(g, handin, k, output);
        std::string path = report_path(options.report, g.report_names[h]);
        bool written = write_folder_file(path, report_text(tests, results, partings));
        if (!written) {
            output.err += shown_text(path) + ": error: cannot write the file\n";
            output.failed_write = true;
        }
        output.report_index += csv_field(written ? path.substr(strlen(options.report) + 1) : "") + "," +
                               csv_field(handin) + "," + csv_field(written ? "" : "not written: cannot write the file") +
                               "\r\n";
    }
}

// ---- Worker processes (-j): each grades every N-th hand-in; the parent
// prints what they give in the order of the command line.

static void put_number(std::string& out, uint64_t n) { out.append((const char*)&n, sizeof n); }
static void put_text(std::string& out, const std::string& text) {
    put_number(out, text.size());
    out += text;
}
static bool get_number(const std::string& in, size_t& at, uint64_t& n) {
    if (in.size() - at < sizeof n) return false;
    memcpy(&n, in.data() + at, sizeof n);
    at += sizeof n;
    return true;
}
static bool get_text(const std::string& in, size_t& at, std::string& text) {
    uint64_t size;
    if (!get_number(in, at, size) || in.size() - at < size) return false;
    text.assign(in, at, size);
    at += size;
    return true;
}

static bool write_all(int descriptor, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += size_t(written);
    }
    return true;
}

// A message: its length, then its bytes.
static bool send_message(int descriptor, const std::string& bytes) {
    std::string framed;
    put_text(framed, bytes);
    return write_all(descriptor, framed);
}
static bool receive_message(int descriptor, std::string& bytes) {
    uint64_t size = 0;
    size_t got = 0;
    auto read_exactly = [&](char* into, size_t count) {
        got = 0;
        while (got < count) {
            ssize_t n = read(descriptor, into + got, count - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += size_t(n);
        }
        return true;
    };
    if (!read_exactly((char*)&size, sizeof size)) return false;
    bytes.resize(size);
    return read_exactly(bytes.data(), size);
}

static std::string encode_output(size_t h, const HandinOutput& output) {
    std::string bytes;
    put_number(bytes, h);
    put_text(bytes, output.out);
    put_text(bytes, output.err);
    put_text(bytes, output.index);
    put_text(bytes, output.profile_index);
    put_text(bytes, output.report_index);
    put_number(bytes, output.failed_write);
    put_number(bytes, output.cases.size());
    for (const CaseResult& c : output.cases) {
        put_number(bytes, uint64_t(c.passed) | uint64_t(c.ran) << 1);
        put_number(bytes, c.cycles);
        put_text(bytes, c.message);
    }
    return bytes;
}

static bool decode_output(const std::string& bytes, size_t& h, HandinOutput& output) {
    size_t at = 0;
    uint64_t number, count, flags;
    if (!get_number(bytes, at, number)) return false;
    h = size_t(number);
    if (!get_text(bytes, at, output.out) || !get_text(bytes, at, output.err) || !get_text(bytes, at, output.index) ||
        !get_text(bytes, at, output.profile_index) || !get_text(bytes, at, output.report_index) ||
        !get_number(bytes, at, number) || !get_number(bytes, at, count))
        return false;
    output.failed_write = number != 0;
    for (uint64_t k = 0; k < count; k++) {
        CaseResult c = {};
        if (!get_number(bytes, at, flags) || !get_number(bytes, at, c.cycles) || !get_text(bytes, at, c.message))
            return false;
        c.passed = flags & 1;
        c.ran = flags & 2;
        output.cases.push_back(c);
    }
    return at == bytes.size();
}

struct Worker {
    pid_t pid;
    int from_worker, to_worker;
};

// ---- The run

// The teacher's files, read before any hand-in: the reference, and the
// micro and mac1 files that cases name. One that cannot be read or
// assembled is the teacher's error, not the students': status 2, nothing
// graded.
static bool teacher_files_load(ProgramCache& cache, const TestFile& tests, const Options& options) {
    if (options.reference) {
        const LoadedProgram& program = load_program(cache, options.reference);
        if (!program.loaded) {
            fprintf(stderr, "mic1test: the reference %s\nmic1test: nothing was graded\n",
                    shown_text(program.message).c_str());
            return false;
        }
    }
    std::string error;
    if (load_case_files(cache, tests, error)) return true;
    fprintf(stderr, "%smic1test: nothing was graded\n", error.c_str());
    return false;
}

// A micro or mac1 file named by its name alone that is not beside the test
// file is the bundled one of that name, where there is one: a test file
// says "micro interpreter.mic" as a source includes it.
static void find_bundled_files(TestFile& tests, const IncludePath& includes) {
    if (includes.installed.empty()) return;
    size_t slash = tests.path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : tests.path.substr(0, slash + 1);
    for (TestCase& test_case : tests.cases)
        for (std::string* file : {&test_case.settings.micro_file, &test_case.settings.mac1_file}) {
            struct stat info;
            if (file->empty() || file->compare(0, folder.size(), folder) != 0) continue;
            std::string name = file->substr(folder.size());
            if (name.find('/') != std::string::npos || stat(file->c_str(), &info) == 0) continue;
            std::string bundled = includes.installed + "/" + name;
            if (stat(bundled.c_str(), &info) == 0 && S_ISREG(info.st_mode)) *file = bundled;
        }
}

// The included file a hand-in's source could not find, or "" when it
// loaded or failed for another reason.
static std::string missing_include(const LoadedProgram& program) {
    if (program.loaded) return "";
    const char key[] = "cannot find the included file '";
    size_t at = program.message.find(key);
    if (at == std::string::npos) return "";
    at += sizeof key - 1;
    size_t end = program.message.find('\'', at);
    return end == std::string::npos ? "" : program.message.substr(at, end - at);
}

// The hand-ins that --from names: one a line, any bytes but a newline.
static bool read_handin_list(const char* path, std::vector<std::string>& handins) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    bool read = !ferror(file);
    fclose(file);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) handins.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return read;
}

// A run ended by SIGINT, SIGTERM or SIGHUP leaves no work folder and no
// temporary file behind (a log in the middle of its run may be large);
// then it ends as the signal would have ended it.
static void end_on_signal(int signal_number) {
    clear_work_folders_now();
    clear_temporary_output_now();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

int main(int argc, char** argv) {
    Options options = {};
    // A closed pipe or a file-size limit must not kill a grading run: the
    // write fails instead, and the sheets are still written.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    for (int ending : {SIGINT, SIGTERM, SIGHUP}) signal(ending, end_on_signal);
    int status = parse_arguments(argc, argv, options);
    if (status != GO_ON) return status;
    case_timeout = options.timeout_seconds;

    const char* tests_path = options.files[0];
    for (size_t i = 1; i < options.files.size(); i++) options.handins.push_back(options.files[i]);
    if (options.from && !read_handin_list(options.from, options.handins)) {
        fprintf(stderr, "%s: error: cannot read the file\n", shown_text(options.from).c_str());
        return STATUS_WRONG;
    }
    if (options.handins.empty()) return usage_error("no hand-in given");
    if (options.gradescope && options.handins.size() != 1)
        return usage_error("--gradescope takes one hand-in");
    std::string text, errors;
    if (!read_test_file(tests_path, text)) {
        fprintf(stderr, "%s: error: cannot read the file\n", shown_text(tests_path).c_str());
        return STATUS_WRONG;
    }
    TestFile tests;
    if (!parse_test_file(tests_path, text, tests, errors)) {
        fputs(shown_lines(errors).c_str(), stderr);
        return STATUS_WRONG;
    }
    if (tests.reference_line && !options.reference && !options.write_case) {
        fprintf(stderr, "%s:%d: error: the case compares with a reference: give it with --reference FILE\n",
                shown_text(tests_path).c_str(), tests.reference_line);
        return STATUS_WRONG;
    }
    for (const char* folder : {options.logs, options.report, options.profiles}) {
        struct stat info;
        if (folder && (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)))
            return usage_error(std::string(folder == options.logs ? "--logs" : folder == options.report ? "--report" : "--profile") +
                               " needs a folder that exists: " + shown_text(folder));
    }
    case_profiles = options.profiles != nullptr;

    ProgramCache cache;
    cache.includes = default_include_path();
    cache.includes.dirs = options.include_dirs;
    // Hand-ins may be hostile: their includes read only the folders given.
    cache.includes.confined = true;
    cache.includes.follow_links = options.follow_links != nullptr;
    find_bundled_files(tests, cache.includes);
    if (!options.write_case && !teacher_files_load(cache, tests, options)) return STATUS_WRONG;
    const std::vector<std::string>& handins = options.handins;
    // No hand-in is graded as another's work, or as the model solution, by
    // including it; nor does one quote the test file's hidden cases.
    auto refuse = [&](const char* path, const char* what) {
        struct stat info;
        if (stat(path, &info) == 0 && S_ISREG(info.st_mode))
            cache.includes.refused_files[{(unsigned long long)info.st_dev, (unsigned long long)info.st_ino}] = what;
    };
    for (const std::string& handin : handins) refuse(handin.c_str(), "another hand-in");
    if (options.reference) refuse(options.reference, "the reference");
    refuse(tests_path, "the test file");
    // With workers, each reads its own hand-ins; the files they include
    // come back to be checked against the outputs before anything is
    // written.
    bool workers = options.jobs_count > 1 && handins.size() > 1;
    InputSet inputs;
    add_input(inputs, tests_path);
    // (The workers' files come back from them, the hand-ins' own among
    // them.)
    if (!workers)
        for (const std::string& handin : handins) load_handin(cache, handin);
    if (options.write_case) {
        for (const TestCase& test_case : tests.cases)
            for (const std::string* file : {&test_case.settings.micro_file, &test_case.settings.mac1_file})
                if (!file->empty()) load_program(cache, *file);
        // The reference does not run here, but it and its includes are no
        // less the teacher's.
        if (options.reference) load_program(cache, options.reference);
        add_cache_inputs(inputs, cache);
        return write_case_file(cache, tests, options, inputs);
    }

    forget_work_folders(tests.cases.size());
    Grading g = {&options, &tests, &cache, {}, {}, {}, {}, &inputs, handins.size() > 1, nullptr, nullptr, {"", -1}, {"", -1}, {}};
    // The reference's run of each case, made once. One that faults or does
    // not end is the teacher's error.
    g.reference_runs.resize(options.reference ? tests.cases.size() : 0);
    for (size_t k = 0; k < g.reference_runs.size(); k++) {
        run_case(cache, options.reference, tests.cases[k].settings, g.reference_runs[k]);
        if (g.reference_runs[k].ending != RUN_ENDED) {
            fprintf(stderr, "mic1test: the reference %s, case '%s': %s\nmic1test: nothing was graded\n",
                    shown_text(options.reference).c_str(), shown_text(tests.cases[k].name).c_str(),
                    shown_text(g.reference_runs[k].message).c_str());
            return STATUS_WRONG;
        }
    }
    auto* shared = (std::atomic<uint64_t>*)mmap(nullptr, 2 * sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE,
                                                MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        fputs("mic1test: cannot map memory for the run\n", stderr);
        return 1;
    }
    new (&shared[0]) std::atomic<uint64_t>(options.logs_max_bytes);
    g.logs_left = &shared[0];
    g.logs_full_told = new (&shared[1]) std::atomic<bool>(false);

    bool names_needed = options.logs || options.report || options.profiles;
    std::vector<Worker> pool;
    std::vector<std::string> missing(handins.size());  // each hand-in's missing include
    if (workers) {
        size_t count = size_t(options.jobs_count) < handins.size() ? size_t(options.jobs_count) : handins.size();
        fflush(stdout);
        fflush(stderr);
        for (size_t w = 0; w < count; w++) {
            int up[2], down[2];
            if (pipe(up) != 0 || pipe(down) != 0) {
                fputs("mic1test: cannot start the workers\n", stderr);
                return 1;
            }
            pid_t parent = getpid();
            pid_t pid = fork();
            if (pid < 0) {
                fputs("mic1test: cannot start the workers\n", stderr);
                return 1;
            }
            if (pid == 0) {
                // A worker ends with its parent, however that ends (by a
                // SIGTERM, which clears its work folders): it would
                // otherwise go on grading, and writing logs, for no one.
#ifdef __linux__
                prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
                if (getppid() != parent) _exit(0);
                forget_work_folders(tests.cases.size());
                close(up[0]);
                close(down[1]);
                for (const Worker& other : pool) {
                    close(other.from_worker);
                    close(other.to_worker);
                }
                // First the files this worker's hand-ins read, then, once
                // the parent has checked the outputs against them, the
                // grading.
                for (size_t h = w; h < handins.size(); h += count) load_handin(cache, handins[h]);
                InputSet read;
                add_cache_inputs(read, cache);
                std::string ids;
                put_number(ids, read.files.size());
                for (const auto& [device, inode] : read.files) {
                    put_number(ids, device);
                    put_number(ids, inode);
                }
                for (size_t h = w; h < handins.size(); h += count)
                    put_text(ids, missing_include(load_handin(cache, handins[h])));
                // A worker that writes files of its own waits for their
                // names; one that only sends results goes on at once (the
                // parent stops it if an output is refused).
                std::string go;
                if (!send_message(up[1], ids)) _exit(0);
                if (names_needed && (!receive_message(down[0], go) || go.empty())) _exit(0);
                size_t at = 0;
                std::vector<std::string>* lists[] = {&g.log_names, &g.report_names, &g.profile_names};
                for (std::vector<std::string>* list : lists) {
                    uint64_t n = 0;
                    get_number(go, at, n);
                    for (uint64_t i = 0; i < n; i++) {
                        list->emplace_back();
                        get_text(go, at, list->back());
                    }
                }
                // The results go in batches, so that the parent wakes
                // seldom.
                std::string batch;
                for (size_t h = w; h < handins.size(); h += count) {
                    HandinOutput output = {};
                    grade_handin(g, h, handins[h], output);
                    put_text(batch, encode_output(h, output));
                    if (batch.size() >= (1 << 14)) {
                        if (!write_all(up[1], batch)) break;
                        batch.clear();
                    }
                }
                write_all(up[1], batch);
                close_log_work_folder(g.logs_work);
                close_log_work_folder(g.report_work);
                _exit(0);
            }
            close(up[1]);
            close(down[0]);
            pool.push_back({pid, up[0], down[1]});
        }
        for (Worker& worker : pool) {
            std::string ids;
            if (!receive_message(worker.from_worker, ids)) continue;
            size_t at = 0;
            uint64_t files = 0, device = 0, inode = 0;
            get_number(ids, at, files);
            for (uint64_t i = 0; i < files && get_number(ids, at, device) && get_number(ids, at, inode); i++)
                inputs.files.insert({device, inode});
            for (size_t h = size_t(&worker - pool.data()); h < handins.size(); h += pool.size())
                get_text(ids, at, missing[h]);
        }
    } else {
        for (size_t h = 0; h < handins.size(); h++) missing[h] = missing_include(load_handin(cache, handins[h]));
    }
    add_cache_inputs(inputs, cache);
    auto stop_workers = [&]() {
        for (Worker& worker : pool) {
            kill(worker.pid, SIGKILL);
            close(worker.to_worker);
            close(worker.from_worker);
            waitpid(worker.pid, nullptr, 0);
        }
    };
    // Every hand-in of a class missing the same include is a folder the
    // teacher did not give, not a class that forgot a file.
    if (handins.size() > 1 && !missing[0].empty() &&
        std::all_of(missing.begin(), missing.end(), [&](const std::string& m) { return m == missing[0]; })) {
        stop_workers();
        fprintf(stderr,
                "mic1test: every hand-in includes '%s', which is not found: give its folder with -I DIR\n"
                "mic1test: nothing was graded\n",
                shown_text(missing[0]).c_str());
        return STATUS_WRONG;
    }
    // Each output folder's index.csv maps its files to their hand-ins; a
    // folder that two of them share holds one index with a table for each.
    struct Index {
        const char* option;
        std::string path;
        std::vector<const char*> tables;  // the options whose tables it holds
    };
    std::vector<Index> indexes;
    for (const char* option : {"--logs", "--profile", "--report"}) {
        const char* folder = strcmp(option, "--logs") == 0      ? options.logs
                             : strcmp(option, "--profile") == 0 ? options.profiles
                                                                : options.report;
        if (!folder) continue;
        struct stat one, other;
        Index* shared_index = nullptr;
        for (Index& index : indexes) {
            std::string other_folder = index.path.substr(0, index.path.size() - strlen("/index.csv"));
            if (stat(folder, &one) == 0 && stat(other_folder.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
                one.st_ino == other.st_ino)
                shared_index = &index;
        }
        if (shared_index) shared_index->tables.push_back(option);
        else indexes.push_back({option, std::string(folder) + "/index.csv", {option}});
    }
    struct Output {
        const char* option;
        const char* path;
        bool in_folder;
    };
    std::vector<Output> outputs = {{"--csv", options.csv, false},
                                   {"--junit", options.junit, false},
                                   {"--gradescope", options.gradescope, false}};
    for (const Index& index : indexes) outputs.push_back({index.option, index.path.c_str(), true});
    for (const Output& output : outputs) {
        // A link or a pipe standing as an index is replaced, as any file the
        // run names in its folders is.
        struct stat planted;
        if (output.in_folder && lstat(output.path, &planted) == 0 &&
            (S_ISLNK(planted.st_mode) || S_ISFIFO(planted.st_mode)))
            continue;
        if (output.path && output_refused(output.option, output.path, inputs, status)) {
            stop_workers();
            return status;
        }
    }
    // Nor may two outputs be one file, by whatever names: the later would
    // take the earlier's place.
    std::vector<std::string> identities;
    for (const Output& output : outputs)
        identities.push_back(output.path ? output_identity(output.path, !output.in_folder) : "");
    for (size_t one = 0; one < outputs.size(); one++)
        for (size_t other = 0; other < one; other++)
            if (!identities[one].empty() && identities[one] == identities[other]) {
                auto told = [](const Output& output) {
                    return output.in_folder ? "the index " + shown_text(output.path) + " of " + output.option
                                            : std::string(output.option);
                };
                stop_workers();
                return usage_error(told(outputs[one]) + " names the same file as " + told(outputs[other]) +
                                   "; nothing was written");
            }
    size_t cases = tests.cases.size();
    if (options.logs) g.log_names = output_names(handins, cases, inputs, options.logs, options.profiles, nullptr);
    if (options.report) g.report_names = output_names(handins, 0, inputs, nullptr, nullptr, options.report);
    if (options.profiles)
        g.profile_names =
            options.logs ? g.log_names : output_names(handins, cases, inputs, nullptr, options.profiles, nullptr);

    std::vector<HandinOutput> results(handins.size());
    bool lost = false;
    if (workers) {
        std::string go;
        for (const std::vector<std::string>* list : {&g.log_names, &g.report_names, &g.profile_names}) {
            put_number(go, list->size());
            for (const std::string& name : *list) put_text(go, name);
        }
        // The names are the go: an empty message stops a worker.
        if (names_needed)
            for (Worker& worker : pool) send_message(worker.to_worker, go);
        // Read from every worker as it writes, so that none waits on a full
        // pipe while another is read.
        std::vector<bool> got(handins.size());
        std::vector<std::string> pending(pool.size());
        std::vector<pollfd> waiting;
        for (const Worker& worker : pool) waiting.push_back({worker.from_worker, POLLIN, 0});
        size_t open_count = pool.size();
        char buffer[65536];
        while (open_count) {
            if (poll(waiting.data(), waiting.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (size_t w = 0; w < pool.size(); w++) {
                if (waiting[w].fd < 0 || !(waiting[w].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = read(waiting[w].fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    waiting[w].fd = -1;
                    open_count--;
                    continue;
                }
                pending[w].append(buffer, size_t(n));
                size_t at = 0;
                std::string bytes;
                for (;;) {
                    size_t start = at;
                    if (!get_text(pending[w], at, bytes)) {
                        at = start;
                        break;
                    }
                    size_t h;
                    HandinOutput output;
                    if (decode_output(bytes, h, output) && h < handins.size()) {
                        results[h] = std::move(output);
                        got[h] = true;
                    }
                }
                pending[w].erase(0, at);
            }
        }
        for (Worker& worker : pool) {
            close(worker.from_worker);
            close(worker.to_worker);
            waitpid(worker.pid, nullptr, 0);
        }
        for (size_t h = 0; h < handins.size(); h++)
            if (!got[h]) {
                results[h].err = "mic1test: " + shown_text(handins[h]) + ": its worker ended before it was graded\n";
                results[h].cases.assign(tests.cases.size(), CaseResult{false, false, 0, "not graded"});
                lost = true;
            }
    } else {
        for (size_t h = 0; h < handins.size(); h++) {
            grade_handin(g, h, handins[h], results[h]);
            fputs(results[h].err.c_str(), stderr);
            fputs(results[h].out.c_str(), stdout);
        }
        close_log_work_folder(g.logs_work);
        close_log_work_folder(g.report_work);
    }

    std::vector<HandinResults> sheets;
    int passed = 0, failed = 0, handins_passed = 0;
    bool failed_write = lost;
    std::string index, profile_index, report_index;
    for (size_t h = 0; h < handins.size(); h++) {
        HandinOutput& output = results[h];
        if (workers) {
            fputs(output.err.c_str(), stderr);
            fputs(output.out.c_str(), stdout);
        }
        HandinResults handin = {handins[h], output.cases};
        Score score = score_of(tests, handin);
        passed += score.passed;
        failed += score.cases - score.passed;
        handins_passed += score.passed == score.cases;
        failed_write = failed_write || output.failed_write;
        index += output.index;
        profile_index += output.profile_index;
        report_index += output.report_index;
        sheets.push_back(std::move(handin));
    }
    if (g.several)
        printf("%zu hand-ins: %d passed every case, %zu failed some; %d cases: %d passed, %d failed\n", handins.size(),
               handins_passed, handins.size() - size_t(handins_passed), passed + failed, passed, failed);
    printf("%d passed, %d failed\n", passed, failed);

    int sheet_status = failed_write ? 1 : 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs("mic1test: cannot write the results to standard output\n", stderr);
        sheet_status = 1;
    }
    auto write_sheet = [&](const char* path, const std::string& sheet) {
        if (write_output_file(path, sheet)) return;
        fprintf(stderr, "%s: error: cannot write the file\n", shown_text(path).c_str());
        sheet_status = 1;
    };
    for (const Index& written : indexes) {
        std::string text;
        for (const char* table : written.tables) {
            if (!text.empty()) text += "\r\n";
            if (strcmp(table, "--logs") == 0) text += "log,hand-in,case,bytes,note\r\n" + index;
            else if (strcmp(table, "--profile") == 0) text += "profile,hand-in,case,note\r\n" + profile_index;
            else text += "report,hand-in,note\r\n" + report_index;
        }
        if (!write_folder_file(written.path, text)) {
            fprintf(stderr, "%s: error: cannot write the file\n", shown_text(written.path).c_str());
            sheet_status = 1;
        }
    }
    if (options.csv) write_sheet(options.csv, csv_sheet(tests, sheets));
    if (options.junit) write_sheet(options.junit, junit_sheet(tests, sheets));
    if (options.gradescope) write_sheet(options.gradescope, gradescope_json(tests, sheets[0]));
    return failed || sheet_status ? 1 : 0;
}
