// SPDX-License-Identifier: MIT
// mic1run n [--max-cycles N] [--log FILE]: runs MIC1.Dn as MIC1 does with F4
// at the first pause and F3 at the end, with no window, keyboard or sound.
// The log, the messages and the exit status are MIC1's; a run cut short by
// --max-cycles ends with status 2. --log writes the log to a file the user
// names instead of MIC1.Ln. --profile FILE writes the run's profile as CSV
// ("-": standard output) once the run has ended, however it ended.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "profile/profile.h"
#include "screen/script_backend.h"

static const char usage_text[] =
    "Usage: mic1run n [--max-cycles N] [--log FILE] [--profile FILE]\n"
    "Runs MIC1.Dn in the current folder to its end with no window and writes MIC1.Ln.\n"
    "  --max-cycles N  stop a run that has not ended after N cycles (exit status 2)\n"
    "  --log FILE      write the log to FILE instead (--log /dev/null drops it)\n"
    "  --profile FILE  write the run's profile to FILE as CSV (- for standard output)\n"
    "  -h, --help      show this help\n"
    "  --version       show the version\n";

static int usage_error(const char* message, const char* argument) {
    fprintf(stderr, "mic1run: %s%s\n%s", message, argument, usage_text);
    return 1;
}

// A count of 1 or more in plain decimal digits.
static bool parse_cycle_count(const char* text, uint64_t& count) {
    if (!*text) return false;
    count = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        uint64_t digit = uint64_t(*p - '0');
        if (count > (UINT64_MAX - digit) / 10) return false;
        count = count * 10 + digit;
    }
    return count > 0;
}

// Whether path names an existing file that is the program file or the log
// of this run: the profile, opened first, would empty it.
static bool names_run_file(const char* path, const char* number, const char* log_path) {
    struct stat profile_info, other;
    if (stat(path, &profile_info) != 0 || !number) return false;
    char* end = nullptr;
    long n = strtol(number, &end, 10);
    if (end == number || n < 0 || n > 99) return false;
    char program_name[16], log_name[16];
    snprintf(program_name, sizeof program_name, "MIC1.D%ld", n);
    snprintf(log_name, sizeof log_name, "MIC1.L%ld", n);
    for (const char* name : {(const char*)program_name, log_path ? log_path : (const char*)log_name})
        if (stat(name, &other) == 0 && other.st_dev == profile_info.st_dev && other.st_ino == profile_info.st_ino)
            return true;
    return false;
}

int main(int argc, char** argv) {
    // MIC1's own check of the argument count decides about the rest, so at
    // most three entries are kept: one too many is enough for its message.
    char program_name[] = "mic1run";
    char* arguments[4] = {program_name, nullptr, nullptr, nullptr};
    int argument_count = 1;
    RunOptions options;
    options.drawing = false;
    const char* profile_path = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        const char* count_text = nullptr;
        if (strcmp(argument, "--max-cycles") == 0) {
            if (i + 1 == argc) return usage_error("--max-cycles needs a number of cycles", "");
            count_text = argv[++i];
        } else if (strncmp(argument, "--max-cycles=", 13) == 0) {
            count_text = argument + 13;
        } else if (strcmp(argument, "--log") == 0) {
            if (i + 1 == argc) return usage_error("--log needs a file name", "");
            options.log_path = argv[++i];
            continue;
        } else if (strncmp(argument, "--log=", 6) == 0) {
            options.log_path = argument + 6;
            continue;
        } else if (strcmp(argument, "--profile") == 0) {
            if (i + 1 == argc) return usage_error("--profile needs a file name", "");
            profile_path = argv[++i];
            continue;
        } else if (strncmp(argument, "--profile=", 10) == 0) {
            profile_path = argument + 10;
            continue;
        } else if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0) {
            fputs(usage_text, stdout);
            return 0;
        } else if (strcmp(argument, "--version") == 0) {
            fputs("mic1run (MIC1) " MIC1_VERSION "\n", stdout);
            return 0;
        } else if (strncmp(argument, "--", 2) == 0) {
            return usage_error("unknown option ", argument);
        } else {
            if (argument_count < 3) arguments[argument_count] = argv[i];
            argument_count++;
            continue;
        }
        if (!parse_cycle_count(count_text, options.cycle_limit))
            return usage_error("--max-cycles takes a whole number of cycles, 1 or more, not ", count_text);
    }
    if (argument_count > 3) argument_count = 3;

    script_keys("F4 | F3");
    // Opened before the run, so that a file that cannot be written costs no run.
    FILE* profile_file = nullptr;
    if (profile_path) {
        if (!*profile_path) return usage_error("--profile needs a file name", "");
        if (strcmp(profile_path, "-") != 0 && names_run_file(profile_path, arguments[1], options.log_path)) {
            fprintf(stderr, "mic1run: --profile names the program file or the log: %s\n", profile_path);
            return 1;
        }
        profile_file = strcmp(profile_path, "-") == 0 ? stdout : fopen(profile_path, "w");
        if (!profile_file) {
            fprintf(stderr, "mic1run: cannot write the profile to %s\n", profile_path);
            return 1;
        }
        profile_on = 1;
    }
    int status = program_main(argument_count, arguments, options);
    if (profile_file) {
        Profile settled;
        profile_settled(profile, settled);
        bool written = write_profile_csv(profile_file, settled);
        if (profile_file != stdout && fclose(profile_file) != 0) written = false;
        if (!written) {
            fprintf(stderr, "mic1run: cannot write the profile to %s\n", profile_path);
            if (status == 0) status = 1;
        }
    }
    return status;
}
