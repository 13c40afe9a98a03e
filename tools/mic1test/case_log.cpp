// SPDX-License-Identifier: MIT
// A case's trace log, as mic1run writes it for the case's program file: the
// simulator runs the file's bytes with F4 at the first pause and F3 at the
// end, and writes the log into a folder of its own beside the final one.
#include "tools/mic1test/case_log.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/program.h"
#include "screen/script_backend.h"

namespace {

const char WORK_PREFIX[] = ".mic1test.";

// The files a run puts in its work folder: the log of the case that runs
// (and its program file, where the run reads one), and the logs a report
// compares (handin.L, reference.K.L).
bool work_file(const char* name) {
    if (!strcmp(name, "MIC1.D1") || !strcmp(name, "MIC1.L1") || !strcmp(name, "handin.L")) return true;
    if (strncmp(name, "reference.", 10) != 0) return false;
    const char* digits = name + 10;
    while (*digits >= '0' && *digits <= '9') digits++;
    return digits > name + 10 && !strcmp(digits, ".L");
}

// Removes the run's files from a work folder, and the folder.
void clear_work_folder(int parent, const char* name, int folder) {
    int listed = dup(folder);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (listing) {
        while (dirent* entry = readdir(listing))
            if (work_file(entry->d_name)) unlinkat(folder, entry->d_name, 0);
        closedir(listing);
    } else if (listed >= 0) {
        close(listed);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// A work folder is stale when no run holds its lock and the run that made
// it (the number in its name) is gone. Only the files a run puts there are
// removed; a folder holding anything else stays.
void clear_stale_work_folders(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) return;
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (strncmp(name, WORK_PREFIX, sizeof WORK_PREFIX - 1) != 0) continue;
        char* end = nullptr;
        long pid = strtol(name + sizeof WORK_PREFIX - 1, &end, 10);
        if (pid <= 0 || *end != '.' || strlen(end) != 7) continue;
        if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        int work = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (work < 0) continue;
        if (flock(work, LOCK_EX | LOCK_NB) == 0) clear_work_folder(dirfd(listing), name, work);
        close(work);
    }
    closedir(listing);
}

// This process's work folders, as a signal handler may read them: one for
// the logs, one for a report's. Empty when none.
char held_folders[2][4096];
size_t held_cases;

void hold_folder(const std::string& path) {
    for (char* slot : held_folders)
        if (!slot[0] && path.size() < sizeof held_folders[0]) {
            memcpy(slot, path.c_str(), path.size() + 1);
            return;
        }
}

void release_folder(const std::string& path) {
    for (char* slot : held_folders)
        if (path == slot) slot[0] = 0;
}

}  // namespace

void forget_work_folders(size_t cases) {
    for (char* slot : held_folders) slot[0] = 0;
    held_cases = cases;
}

// Only calls that a signal handler may make: the names are built by hand.
void clear_work_folders_now() {
    for (char* slot : held_folders) {
        if (!slot[0]) continue;
        int folder = open(slot, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0) {
            for (const char* name : {"MIC1.D1", "MIC1.L1", "handin.L"}) unlinkat(folder, name, 0);
            for (size_t k = 1; k <= held_cases; k++) {
                char name[48] = "reference.", digits[24];
                size_t n = 0, at = 10;
                for (size_t v = k; v; v /= 10) digits[n++] = char('0' + v % 10);
                while (n) name[at++] = digits[--n];
                name[at++] = '.';
                name[at++] = 'L';
                name[at] = 0;
                unlinkat(folder, name, 0);
            }
            close(folder);
        }
        rmdir(slot);
    }
}

bool open_log_work_folder(const std::string& folder, LogWorkFolder& work, std::string& message) {
    clear_stale_work_folders(folder);
    work.path = folder + "/" + WORK_PREFIX + std::to_string(getpid()) + ".XXXXXX";
    work.lock = -1;
    if (mkdtemp(work.path.data())) {
        work.lock = open(work.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (work.lock >= 0 && flock(work.lock, LOCK_EX | LOCK_NB) == 0) {
            hold_folder(work.path);
            return true;
        }
        if (work.lock >= 0) close(work.lock);
        work.lock = -1;
        rmdir(work.path.c_str());
    }
    message = folder + ": cannot make a folder for the runs";
    return false;
}

void close_log_work_folder(LogWorkFolder& work) {
    if (work.lock < 0) return;
    release_folder(work.path);
    clear_work_folder(AT_FDCWD, work.path.c_str(), work.lock);
    close(work.lock);
    work.lock = -1;
}

bool write_case_log(const LogWorkFolder& work, const std::string& program_file, uint64_t max_cycles,
                    uint64_t byte_cap, const std::string& log_path, CaseLogOutcome& outcome, std::string& message) {
    outcome = CaseLogOutcome{};
    const std::string log_file = work.path + "/MIC1.L1";
    bool written = true, capped = false;
    char name[] = "mic1test";
    char argument[] = "1";
    char* arguments[] = {name, argument, nullptr};
    RunOptions options;
    options.quiet_endings = true;
    options.drawing = false;
    options.cycle_limit = max_cycles;
    options.log_path = log_file.c_str();
    options.program_bytes = program_file.data();
    options.program_size = program_file.size();
    script_keys("F4 | F3");
    // The cap is the file-size limit while the log is written (a lower
    // one that the run was given stays, and cuts as a failed write).
    // What the streams hold goes out first: under the cap, a write past it
    // would be lost.
    fflush(nullptr);
    struct rlimit before;
    bool limited = getrlimit(RLIMIT_FSIZE, &before) == 0;
    if (limited && (before.rlim_cur == RLIM_INFINITY || before.rlim_cur > byte_cap)) {
        struct rlimit cap = before;
        cap.rlim_cur = rlim_t(byte_cap);
        capped = setrlimit(RLIMIT_FSIZE, &cap) == 0;
    }
    // The run would take SIGINT, SIGTERM and SIGHUP as the end of its own
    // run only, and the grading would go on: they wait until it is over
    // (the cap bounds it), and then end the grading.
    sigset_t endings, unblocked;
    sigemptyset(&endings);
    for (int ending : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&endings, ending);
    pthread_sigmask(SIG_BLOCK, &endings, &unblocked);
    int status = program_main(2, arguments, options);
    pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
    if (capped) setrlimit(RLIMIT_FSIZE, &before);
    // A log that could not be written whole is no log of the run (what
    // reached the file stays, as mic1run leaves it), unless it was cut
    // at the cap.
    written = status != 1 || strncmp(last_fatal_message, "Cannot write output log file", 28) != 0;
    struct stat info;
    if (stat(log_file.c_str(), &info) == 0) {
        outcome.bytes = uint64_t(info.st_size);
        if (!written && capped && outcome.bytes >= byte_cap) {
            outcome.cut = true;
            written = true;
        }
    }
    // The log of a run that ended early is kept: it shows where.
    bool made = rename(log_file.c_str(), log_path.c_str()) == 0 && written;
    unlink(log_file.c_str());
    if (!made) message = log_path + ": cannot write the log";
    return made;
}
