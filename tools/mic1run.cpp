// SPDX-License-Identifier: MIT
// mic1run n [--max-cycles N] [--log FILE]: runs MIC1.Dn as MIC1 does with F4
// at the first pause and F3 at the end, with no window, keyboard or sound.
// The log, the messages and the exit status are MIC1's; a run cut short by
// --max-cycles ends with status 2. --log writes the log to a file the user
// names instead of MIC1.Ln. --profile FILE writes the run's profile as CSV
// ("-": standard output) once the run has ended, however it ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

static bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The program file MIC1.Dn for the number, where the number makes one.
static bool program_file_name(const char* number, char (&name)[16], const char* prefix = "MIC1.D") {
    if (!number) return false;
    char* end = nullptr;
    long n = strtol(number, &end, 10);
    if (end == number || n < 0 || n > 99) return false;
    snprintf(name, sizeof name, "%s%ld", prefix, n);
    return true;
}

// Whether the file is the program file or the log of this run: the
// profile, opened first, would empty it.
static bool names_run_file(const struct stat& profile_info, const char* number, const char* log_path) {
    struct stat other;
    char program_name[16], log_name[16];
    if (!program_file_name(number, program_name) || !program_file_name(number, log_name, "MIC1.L")) return false;
    for (const char* name : {(const char*)program_name, log_path ? log_path : (const char*)log_name})
        if (stat(name, &other) == 0 && same_file(other, profile_info)) return true;
    return false;
}

// Whether --log names the program file, which the log would overwrite once
// the program is read. A device (--log /dev/null) is never the program.
static bool log_names_program(const char* log_path, const char* number) {
    struct stat log_info, program_info;
    char program_name[16];
    return log_path && program_file_name(number, program_name) && stat(log_path, &log_info) == 0 &&
           S_ISREG(log_info.st_mode) && stat(program_name, &program_info) == 0 && same_file(log_info, program_info);
}

static FILE* profile_refused(const char* message, const char* path) {
    fprintf(stderr, "mic1run: %s: %s\n", message, path);
    return nullptr;
}

// Opens the profile before the run, so that a file that cannot be written
// costs no run. A pipe is refused at once, as a write into it could wait
// for ever; the open itself does not wait for a reader, and the check is of
// what it opened. The log's name is looked at once the profile is there, so
// that two names of one file are found even when neither was there before.
static FILE* open_profile(const char* path, const char* number, const char* log_path, bool& refused) {
    refused = true;
    struct stat info;
    bool nothing_there = lstat(path, &info) != 0;
    bool existed = stat(path, &info) == 0;
    if (existed && S_ISFIFO(info.st_mode)) return profile_refused("--profile names a pipe", path);
    if (existed && names_run_file(info, number, log_path))
        return profile_refused("--profile names the program file or the log", path);
    refused = false;
    int descriptor = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    refused = true;
    const char* why = nullptr;
    if (fstat(descriptor, &info) != 0) {
        refused = false;
    } else if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
        why = S_ISFIFO(info.st_mode) ? "--profile names a pipe" : "--profile names no plain file or device";
    } else if (S_ISREG(info.st_mode) && names_run_file(info, number, log_path)) {
        why = "--profile names the program file or the log";
    } else {
        refused = false;
        int flags = fcntl(descriptor, F_GETFL);
        FILE* file = nullptr;
        if (flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
            (!S_ISREG(info.st_mode) || ftruncate(descriptor, 0) == 0))
            file = fdopen(descriptor, "w");
        if (!file) close(descriptor);
        return file;
    }
    // A file made here only to be refused goes again.
    if (nothing_there && why && S_ISREG(info.st_mode)) unlink(path);
    close(descriptor);
    return why ? profile_refused(why, path) : nullptr;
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
    if (log_names_program(options.log_path, arguments[1])) {
        fprintf(stderr, "mic1run: --log names the program file: %s\n", options.log_path);
        return 1;
    }
    FILE* profile_file = nullptr;
    if (profile_path) {
        if (!*profile_path) return usage_error("--profile needs a file name", "");
        bool refused = false;
        profile_file = strcmp(profile_path, "-") == 0 ? stdout
                                                      : open_profile(profile_path, arguments[1], options.log_path, refused);
        if (refused) return 1;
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
