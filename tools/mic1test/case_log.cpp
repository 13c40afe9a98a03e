// SPDX-License-Identifier: MIT
// A case's trace log, as mic1run writes it for the case's program file: the
// simulator runs the file's bytes with F4 at the first pause and F3 at the
// end, and writes the log into a folder of its own beside the final one.
#include "tools/mic1test/case_log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "screen/script_backend.h"

bool write_case_log(const std::string& program_file, uint64_t max_cycles, const std::string& log_path,
                    std::string& message) {
    size_t slash = log_path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : log_path.substr(0, slash);
    std::string work = folder + "/.mic1test.XXXXXX";
    if (!mkdtemp(work.data())) {
        message = folder + ": cannot make a folder for the run";
        return false;
    }
    std::string log = work + "/MIC1.L1";
    char name[] = "mic1test";
    char argument[] = "1";
    char* arguments[] = {name, argument, nullptr};
    RunOptions options;
    options.quiet_endings = true;
    options.drawing = false;
    options.cycle_limit = max_cycles;
    options.log_path = log.c_str();
    options.program_bytes = program_file.data();
    options.program_size = program_file.size();
    script_keys("F4 | F3");
    int status = program_main(2, arguments, options);
    // A log that could not be written whole is no log of the run (what
    // reached the file stays, as mic1run leaves it).
    bool written = status != 1 || strncmp(last_fatal_message, "Cannot write output log file", 28) != 0;
    // The log of a run that ended early is kept: it shows where.
    bool made = rename(log.c_str(), log_path.c_str()) == 0 && written;
    unlink(log.c_str());
    rmdir(work.c_str());
    if (!made) message = log_path + ": cannot write the log";
    return made;
}
