// SPDX-License-Identifier: MIT
// mic1asm SOURCE -o MIC1.Dn     assembles a source into a program file
// mic1asm --list MIC1.Dn        prints a program file as a source
// mic1asm --check MIC1.Dn       whether the simulator takes a program file
// mic1asm -I DIR --strict ...   more folders for .include; warnings as errors
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "programfile/reader.h"
#include "tools/mic1asm/asm.h"

static const char usage_text[] =
    "Usage: mic1asm SOURCE -o PROGRAM_FILE   assemble SOURCE into a program file (e.g. MIC1.D7)\n"
    "       mic1asm --list PROGRAM_FILE      print a program file as a source\n"
    "       mic1asm --check PROGRAM_FILE     whether the simulator takes a program file (status 0)\n"
    "Options: -o FILE  where the program file (or with --list, the source) goes; - is standard output\n"
    "         -I DIR   look for .include files in DIR too (after the including file's folder)\n"
    "         --strict treat warnings as errors: no program file, status 1\n"
    "         -h, --help and --version print this text and the version\n";

static int usage_error(const char* message, const char* argument) {
    fprintf(stderr, "mic1asm: %s%s\n%s", message, argument, usage_text);
    return 1;
}

// The temporary file while it exists, for the signal handler to remove: an
// interrupted run leaves no half-written file behind.
static char temporary_name[PATH_MAX + 16];
static volatile sig_atomic_t temporary_exists = 0;

static void remove_temporary_and_end(int signal_number) {
    if (temporary_exists) unlink(temporary_name);
    // The default action is back (SA_RESETHAND): the signal ends the run as
    // it would have.
    raise(signal_number);
}

static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// A failed write is a message and status 1, not a silent death by SIGPIPE
// or SIGXFSZ; a signal that ends the run removes the temporary file first
// (one the caller ignores stays ignored).
static void handle_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    for (int signal_number : ending_signals) {
        struct sigaction old;
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = remove_temporary_and_end;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// Holds the ending signals off while the temporary file is created, renamed
// or removed, so that the handler's idea of it is always right.
static void hold_ending_signals(bool hold, sigset_t& before) {
    if (!hold) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : ending_signals) sigaddset(&ending, signal_number);
    sigprocmask(SIG_BLOCK, &ending, &before);
}

static void remove_temporary() {
    sigset_t before;
    hold_ending_signals(true, before);
    unlink(temporary_name);
    temporary_exists = 0;
    hold_ending_signals(false, before);
}

// Writes straight into what the name opens, as a shell's > would; a pipe
// that no one reads is an error, not a wait for ever.
static bool write_through(const char* path, const std::string& text) {
    int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(descriptor, "w");
    if (!file) {
        close(descriptor);
        return false;
    }
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0) written = false;
    return written;
}

// Writes under a temporary name beside the target and renames at the end,
// so that a failed run leaves no file behind and an old one stays whole.
// The new file gets the old one's permissions (a private file stays
// private), or those of a file that fopen creates.
static bool write_replacing(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    if (temporary.size() >= sizeof temporary_name) return false;
    struct stat old;
    mode_t mode;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    sigset_t before;
    hold_ending_signals(true, before);
    int descriptor = mkstemp(temporary.data());
    if (descriptor >= 0) {
        memcpy(temporary_name, temporary.c_str(), temporary.size() + 1);
        temporary_exists = 1;
    }
    hold_ending_signals(false, before);
    if (descriptor < 0) return false;
    fchmod(descriptor, mode);  // where it fails, mkstemp's 0600 stays: private
    FILE* file = fdopen(descriptor, "w");
    if (!file) {
        close(descriptor);
        remove_temporary();
        return false;
    }
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0) written = false;
    if (!written) {
        remove_temporary();
        return false;
    }
    hold_ending_signals(true, before);
    bool renamed = rename(temporary.c_str(), path.c_str()) == 0;
    if (!renamed) unlink(temporary.c_str());
    temporary_exists = 0;
    hold_ending_signals(false, before);
    return renamed;
}

// Only a plain file (or none yet) is replaced by a rename: a link keeps
// pointing where it did, and a device or a pipe is written into, never
// replaced by a file of the same name.
static bool write_output(const std::string& path, const std::string& text) {
    if (path == "-") return fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return write_replacing(path, text);
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        char target[PATH_MAX];
        if (realpath(path.c_str(), target)) return write_replacing(target, text);
    }
    return write_through(path.c_str(), text);
}

// True when the output names the very file the input is (through a link,
// another spelling of the path): writing it would destroy what was read.
static bool output_is_input(const char* output, const char* input) {
    struct stat out, in;
    return strcmp(output, "-") != 0 && stat(output, &out) == 0 && stat(input, &in) == 0 &&
           out.st_dev == in.st_dev && out.st_ino == in.st_ino && S_ISREG(out.st_mode);
}

// The simulator's reader on the file, opened as the simulator opens it:
// nothing when it takes it, else its message and the place where it stopped.
static int check_program_file(const char* path) {
    FILE* file = open_program_file(path);
    if (!file) {
        fprintf(stderr, "%s: error: cannot open the file\n", path);
        return 1;
    }
    ProgramImage image;
    int status;
    ProgramFilePlace place{};
    bool read = read_program_image(file, image, status, place);
    fclose(file);
    if (read) return 0;
    if (place.refused) fprintf(stderr, "%s:%d:%d: error: %s\n", path, place.line, place.column, place.expected);
    return status;
}

// The file among those the assembly read that the output is, or nullptr.
static const SourceFile* output_read(const char* output, const Assembly& assembly) {
    struct stat out;
    if (strcmp(output, "-") == 0 || stat(output, &out) != 0) return nullptr;
    for (const SourceFile& file : assembly.files)
        if (file.device == (unsigned long long)out.st_dev && file.inode == (unsigned long long)out.st_ino) return &file;
    return nullptr;
}

// What the command line asks for.
struct Options {
    bool list;
    bool check;
    bool strict;
    IncludePath includes;
    const char* input;
    const char* output;
};

constexpr int GO_ON = -1;

// The help or the version on standard output, as -o - writes.
static int print_text(const char* text) {
    if (fputs(text, stdout) >= 0 && fflush(stdout) == 0) return 0;
    fputs("-: error: cannot write the file\n", stderr);
    return 1;
}

// Reads the arguments into options; an exit status when the command ends
// here (help, version, a usage error), else GO_ON.
static int parse_arguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (strcmp(argument, "--list") == 0) {
            options.list = true;
        } else if (strcmp(argument, "--check") == 0) {
            options.check = true;
        } else if (strcmp(argument, "-o") == 0) {
            if (i + 1 == argc) return usage_error("-o needs a file name", "");
            if (options.output) return usage_error("more than one -o", "");
            options.output = argv[++i];
        } else if (strcmp(argument, "-I") == 0) {
            if (i + 1 == argc) return usage_error("-I needs a folder", "");
            options.includes.dirs.push_back(argv[++i]);
        } else if (strncmp(argument, "-I", 2) == 0) {
            options.includes.dirs.push_back(argument + 2);
        } else if (strcmp(argument, "--strict") == 0) {
            options.strict = true;
        } else if (strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0) {
            return print_text(usage_text);
        } else if (strcmp(argument, "--version") == 0) {
            return print_text("mic1asm (MIC1) " MIC1_VERSION "\n");
        } else if (argument[0] == '-' && argument[1] != 0) {
            return usage_error("unknown option ", argument);
        } else if (options.input) {
            return usage_error("more than one input file: ", argument);
        } else {
            options.input = argument;
        }
    }
    if (options.check && (options.list || options.output)) return usage_error("--check takes no --list or -o", "");
    if (options.check && !options.input) return usage_error("--check needs a program file", "");
    if (!options.input) return usage_error(options.list ? "--list needs a program file" : "no source file given", "");
    if (!options.check && !options.list && !options.output) return usage_error("no output file given (-o MIC1.Dn)", "");
    return GO_ON;
}

int main(int argc, char** argv) {
    Options options = {false, false, false, default_include_path(), nullptr, nullptr};
    handle_signals();
    int status = parse_arguments(argc, argv, options);
    if (status != GO_ON) return status;

    if (options.check) return check_program_file(options.input);

    std::string text;
    const char* output = options.output;
    if (output && output_is_input(output, options.input)) {
        fprintf(stderr, "%s: error: the output is the input file; nothing was written\n", output);
        return 1;
    }
    if (options.list) {
        ProgramImage image;
        if (!load_program_image(options.input, image, status)) return status;
        text = listing_text(image, options.input);
        if (!output) output = "-";
    } else {
        Assembly assembly;
        std::string errors;
        if (!assemble_file(options.input, options.includes, assembly, errors)) {
            fputs(errors.c_str(), stderr);
            return 1;
        }
        if (const SourceFile* file = output_read(output, assembly)) {
            fprintf(stderr, "%s: error: the output is the included file '%s'; nothing was written\n", output,
                    file->path.c_str());
            return 1;
        }
        fputs(warning_lines(assembly, options.strict).c_str(), stderr);
        if (options.strict && !assembly.warnings.empty()) return 1;
        text = program_file_text(assembly, options.input);
    }
    if (!write_output(output, text)) {
        fprintf(stderr, "%s: error: cannot write the file\n", output);
        return 1;
    }
    return 0;
}
