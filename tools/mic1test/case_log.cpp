// SPDX-License-Identifier: MIT
// A case's trace log, as mic1run writes it for the case's program file: the
// file goes into a folder of its own beside the log, and the simulator runs
// it there with F4 at the first pause and F3 at the end.
#include "tools/mic1test/case_log.h"

#include <dirent.h>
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
#include "screen/graphics.h"
#include "screen/script_backend.h"
#include "screen/subcycle_display.h"

namespace {

const char WORK_PREFIX[] = ".mic1test.";
const char* const WORK_FILES[] = {"MIC1.D1", "MIC1.L1"};

bool write_file(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "w");
    if (!file) return false;
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0) written = false;
    return written;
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
        if (flock(work, LOCK_EX | LOCK_NB) == 0) {
            for (const char* file : WORK_FILES) unlinkat(work, file, 0);
            unlinkat(dirfd(listing), name, AT_REMOVEDIR);
        }
        close(work);
    }
    closedir(listing);
}

}  // namespace

bool open_log_work_folder(const std::string& folder, LogWorkFolder& work, std::string& message) {
    clear_stale_work_folders(folder);
    work.path = folder + "/" + WORK_PREFIX + std::to_string(getpid()) + ".XXXXXX";
    work.lock = -1;
    if (mkdtemp(work.path.data())) {
        work.lock = open(work.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (work.lock >= 0 && flock(work.lock, LOCK_EX | LOCK_NB) == 0) return true;
        if (work.lock >= 0) close(work.lock);
        work.lock = -1;
        rmdir(work.path.c_str());
    }
    message = folder + ": cannot make a folder for the runs";
    return false;
}

void close_log_work_folder(LogWorkFolder& work) {
    if (work.lock < 0) return;
    for (const char* file : WORK_FILES) unlink((work.path + "/" + file).c_str());
    rmdir(work.path.c_str());
    close(work.lock);
    work.lock = -1;
}

bool write_case_log(const LogWorkFolder& work, const std::string& program_file, uint64_t max_cycles,
                    uint64_t byte_cap, const std::string& log_path, CaseLogOutcome& outcome, std::string& message) {
    outcome = CaseLogOutcome{};
    const std::string log_file = work.path + "/MIC1.L1";
    bool made = false, written = true, capped = false;
    int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back >= 0 && write_file(work.path + "/MIC1.D1", program_file) && chdir(work.path.c_str()) == 0) {
        char name[] = "mic1test";
        char argument[] = "1";
        char* arguments[] = {name, argument, nullptr};
        bool quiet = quiet_endings, silent = reports_off;
        uint64_t limit = cycle_limit;
        quiet_endings = true;
        reports_off = false;
        frame_drawing_enabled = false;
        cycle_limit = max_cycles;
        script_keys("F4 | F3");
        // The cap is the file-size limit while the log is written (a lower
        // one that the run was given stays, and cuts as a failed write).
        struct rlimit before;
        bool limited = getrlimit(RLIMIT_FSIZE, &before) == 0;
        if (limited && (before.rlim_cur == RLIM_INFINITY || before.rlim_cur > byte_cap)) {
            struct rlimit cap = before;
            cap.rlim_cur = rlim_t(byte_cap);
            capped = setrlimit(RLIMIT_FSIZE, &cap) == 0;
        }
        int status = program_main(2, arguments);
        if (capped) setrlimit(RLIMIT_FSIZE, &before);
        quiet_endings = quiet;
        reports_off = silent;
        cycle_limit = limit;
        // A log that could not be written whole is no log of the run (what
        // reached the file stays, as mic1run leaves it), unless it was cut
        // at the cap.
        written = status != 1 || strncmp(last_fatal_message, "Cannot write output log file", 28) != 0;
        made = fchdir(back) == 0;
        struct stat info;
        if (made && stat(log_file.c_str(), &info) == 0) {
            outcome.bytes = uint64_t(info.st_size);
            if (!written && capped && outcome.bytes >= byte_cap) {
                outcome.cut = true;
                written = true;
            }
        }
        // The log of a run that ended early is kept: it shows where.
        if (made) made = rename(log_file.c_str(), log_path.c_str()) == 0 && written;
    }
    if (back >= 0) close(back);
    unlink(log_file.c_str());
    unlink((work.path + "/MIC1.D1").c_str());
    if (!made) message = log_path + ": cannot write the log";
    return made;
}
