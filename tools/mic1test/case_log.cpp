// SPDX-License-Identifier: MIT
// A case's trace log, as mic1run writes it for the case's program file: the
// file goes into a folder of its own beside the log, and the simulator runs
// it there with F4 at the first pause and F3 at the end.
#include "tools/mic1test/case_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"
#include "screen/subcycle_display.h"

static bool write_file(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "w");
    if (!file) return false;
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0) written = false;
    return written;
}

bool write_case_log(const std::string& program_file, uint64_t max_cycles, const std::string& log_path,
                    std::string& message) {
    size_t slash = log_path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : log_path.substr(0, slash);
    std::string work = folder + "/.mic1test.XXXXXX";
    if (!mkdtemp(work.data())) {
        message = folder + ": cannot make a folder for the run";
        return false;
    }
    bool made = false;
    int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back >= 0 && write_file(work + "/MIC1.D1", program_file) && chdir(work.c_str()) == 0) {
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
        int status = program_main(2, arguments);
        quiet_endings = quiet;
        reports_off = silent;
        cycle_limit = limit;
        // A log that could not be written whole is no log of the run (what
        // reached the file stays, as mic1run leaves it).
        bool written = status != 1 || strncmp(last_fatal_message, "Cannot write output log file", 28) != 0;
        made = fchdir(back) == 0;
        // The log of a run that ended early is kept: it shows where.
        if (made) made = rename((work + "/MIC1.L1").c_str(), log_path.c_str()) == 0 && written;
    }
    if (back >= 0) close(back);
    unlink((work + "/MIC1.L1").c_str());
    unlink((work + "/MIC1.D1").c_str());
    rmdir(work.c_str());
    if (!made) message = log_path + ": cannot write the log";
    return made;
}
