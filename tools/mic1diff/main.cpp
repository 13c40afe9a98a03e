// SPDX-License-Identifier: MIT
// mic1diff REFERENCE OTHER: where two trace logs first differ, in words.
// Status 0 when they are the same, 1 when they differ, 2 when a file is no
// trace log or the command line is wrong.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tools/mic1diff/log_compare.h"

// Opens the two logs named on the command line, has them compared, and prints the report that
// comes back. Options are taken in order, and --help or --version answers as soon as it is
// reached; the number of logs is checked after the last argument. The comparison's status becomes
// the exit status, while a wrong command line or a log that cannot be opened ends with NOT_A_LOG.
static const char usage_text[] =
    "Usage: mic1diff [--final [WHERE]] [--] REFERENCE.Ln OTHER.Ln\n"
    "Tells where two trace logs first differ.\n"
    "  --final [WHERE]  compare only the end dumps, or the words and registers WHERE (e.g. 20..22)\n"
    "  --               the end of the options: a log's name may start with -\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "Exit status: 0 the same, 1 they differ, 2 a file that is no trace log or a wrong command line.\n";

static int usage_error(const std::string& message) {
    fprintf(stderr, "mic1diff: %s\n%s", message.c_str(), usage_text);
    return NOT_A_LOG;
}

// Only a plain file (or standard input, -) is read: a FIFO or a device is
// refused before anything waits on it, and a folder is no log either.
static FILE* open_log(const char* path, std::string& why) {
    // Standard input is handed out unchecked, and main must not close it: both places that close a
    // log test for stdin first.
    if (strcmp(path, "-") == 0) return stdin;
    // Stands for a failed open, fstat or fdopen and for a folder alike; another kind of file gets
    // its own text below.
    why = "cannot read the file";
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could
    // refuse it.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    bool found = fstat(fd, &info) == 0;
    if (!found || !S_ISREG(info.st_mode)) {
        if (found && !S_ISDIR(info.st_mode)) why = "not a plain file (a FIFO, a device or a socket), so no trace log";
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    // After a successful fdopen the stream owns fd; when it fails, fd is still to be closed here.
    if (!file) close(fd);
    return file;
}

static bool exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

int main(int argc, char** argv) {
    bool final_only = false;
    std::vector<Place> places;
    std::vector<const char*> files;
    bool options_ended = false;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (options_ended) {
            files.push_back(argument);
        } else if (strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (strcmp(argument, "--final") == 0 || strncmp(argument, "--final=", 8) == 0) {
            final_only = true;
            // --final is seven characters long, so argument[7] is either the end of the string or
            // the =; --final=20..22 gives 20..22.
            const char* where = argument[7] == '=' ? argument + 8 : nullptr;
            std::vector<Place> chosen;
            std::string message;
            size_t at = 0;
            // The list is optional: the next argument is one when it reads as
            // one, or when it starts as a number and names no file (41).
            if (!where && i + 1 < argc &&
                (parse_places(argv[i + 1], chosen, message, at) || (isdigit((unsigned char)argv[i + 1][0]) && !exists(argv[i + 1]))))
                where = argv[++i];
            if (where) {
                // The look at the next argument may have left places in chosen; the list is parsed
                // afresh so that none counts twice.
                chosen.clear();
                if (!parse_places(where, chosen, message, at))
                    return usage_error("--final " + std::string(where) + ": " + message);
                for (const Place& place : chosen)
                    if (!place.is_register && place.index < FIRST_DATA_WORD)
                        return usage_error("--final: the end dump holds words 20..40 and the registers, not word " +
                                           std::to_string(place.index));
                // Repeated --final options add up: --final=20..22 --final=30..31 compares both
                // ranges.
                places.insert(places.end(), chosen.begin(), chosen.end());
            }
        } else if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0) {
            fputs(usage_text, stdout);
            return 0;
        } else if (strcmp(argument, "--version") == 0) {
            fputs("mic1diff (MIC1) " MIC1_VERSION "\n", stdout);
            return 0;
        } else if (argument[0] == '-' && argument[1] != 0) {
            // A lone - has no second character, so it goes on to the file names as standard input.
            return usage_error(std::string("unknown option ") + argument);
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2) return usage_error("give two trace logs");
    if (strcmp(files[0], "-") == 0 && strcmp(files[1], "-") == 0) return usage_error("only one log can be -");
    FILE* logs[2];
    for (int k = 0; k < 2; k++) {
        std::string why;
        logs[k] = open_log(files[k], why);
        if (!logs[k]) {
            fprintf(stderr, "%s: error: %s\n", files[k], why.c_str());
            if (k == 1 && logs[0] != stdin) fclose(logs[0]);
            return NOT_A_LOG;
        }
    }
    std::string report;
    CompareStatus status = final_only ? compare_final(logs[0], files[0], logs[1], files[1], places, report)
                                      : compare_logs(logs[0], files[0], logs[1], files[1], report);
    for (FILE* log : logs)
        if (log != stdin) fclose(log);
    // The report of a comparison goes to standard output; the reason why a file is no log goes to
    // standard error, so it does not mix with a result.
    fputs(report.c_str(), status == NOT_A_LOG ? stderr : stdout);
    return status;
}
