// SPDX-License-Identifier: MIT
// Files no one would write on purpose, files that change between passes, and
// the inputs kept from fuzzing: each ends with its message and status, or
// loads exactly like the plain file it stands for, and nothing crashes or
// hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "fuzz/entries.h"
#include "tests/test_support.h"

namespace {

class Robustness : public BoundedRuns {};

// Two microinstructions: r1 += r6, then a read of word 21 started. Data item
// DATA is the first word of the data area, so the log's dumps show it.
std::string plain_file(const std::string& data_item = "5") {
    return "Microinstructions\n2 microinstructions follow\n" + micro_row({.enc = 1, .c = 1, .b = 6, .a = 1}) +
           micro_row({.alu = 2, .mar = 1, .rd = 1, .b = 1}) + "Mac-1 program\n0\nData area\n2\n" + data_item +
           "\n-7\nRegisters 0 to 15\n0 21 0 1 0 0 1 -1 0 0 0 0 0 0 0 0\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

constexpr size_t TEN_MB = 10u << 20;

struct SameLoadCase {
    const char* name;
    std::string file;
    std::string plain;  // the file it must load exactly like
};

TEST_F(Robustness, OddFilesLoadLikeTheirPlainForm) {
    const std::string plain = plain_file();
    const std::string first_row = micro_row({.enc = 1, .c = 1, .b = 6, .a = 1});
    const SameLoadCase cases[] = {
        {"a 10 MB comment line first", std::string(TEN_MB, 'x') + "\n" + plain, plain},
        {"10 MB of blanks inside a row", replaced(plain, first_row, "0" + std::string(TEN_MB, ' ') + first_row.substr(1)),
         plain},
        {"10 MB of text after a count", replaced(plain, "2 microinstructions follow", "2" + std::string(TEN_MB, 'y')),
         plain},
        {"NUL bytes after a count", replaced(plain, "2 microinstructions", std::string("2\0\0 micro\0", 10)), plain},
        {"NUL bytes in a comment line", replaced(plain, "Data area", std::string("Data\0\0area", 10)), plain},
        {"a count with thousands of leading zeros", replaced(plain, "2 micro", std::string(3000, '0') + "2 micro"),
         plain},
        {"a data item with thousands of leading zeros", plain_file(std::string(5000, '0') + "5"), plain},
        // 10^k keeps no low 16 bits once k is 16 or more.
        {"a data item 10^3000 + 5", plain_file("1" + std::string(2999, '0') + "5"), plain},
        {"a data item -(10^4000) - 7", plain_file("-1" + std::string(3999, '0') + "7"), plain_file("-7")},
        {"a data item of 4000 nines", plain_file(std::string(4000, '9')), plain_file("-1")},
    };
    for (const SameLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult expected = run_mic1(c.plain, "F4 | F3");
        ASSERT_EQ(expected.status, 0) << expected.err;
        RunResult run = run_mic1(c.file, "F4 | F3");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.log, expected.log);
    }
}

// Written at test time: 100 MB is no file to keep.
TEST_F(Robustness, AHundredMegabytesOfDigitsAreOneNumber) {
    RunResult run = run_mic1(plain_file("1" + std::string(100u << 20, '0')), "F4 | F3");
    RunResult expected = run_mic1(plain_file("0"), "F4 | F3");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.log, expected.log);
}

struct FaultCase {
    const char* name;
    std::string file;
    const char* message;
};

TEST_F(Robustness, OddFilesEndWithTheirMessage) {
    const std::string plain = plain_file();
    const FaultCase cases[] = {
        {"nothing but NUL bytes", std::string(4096, '\0'), "Unable to read count of Mic1 instructions from MIC1.Dn file\n"},
        {"a NUL between two integers of a row", replaced(plain, "0 0 0 0 0 0 0 0 0 0 0 1", std::string("0 0\0 0", 6)),
         "Unable to read one of the microinstructions from MIC1.Dn file\n"},
        {"a 10 MB line of dashes for the count", std::string(TEN_MB, '-') + "\n" + plain,
         "Unable to read count of Mic1 instructions from MIC1.Dn file\n"},
        {"a 10 MB word among the registers", replaced(plain, "0 21 0 1", "0 " + std::string(TEN_MB, 'z')),
         "Unable to read one of the register values from MIC1.Dn file\n"},
        {"a count of 3000 nines", std::string(3000, '9') + "\n" + plain.substr(plain.find("Mac-1")),
         "Count of Mic-1 instructions is negative: -1\n"},
        {"a count of 10^3000 + 121", "1" + std::string(2997, '0') + "121\n", "Count of Mic-1 instructions too large: 121\n"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = run_mic1(c.file, "F4 | F3");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\a");
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.log, "");
    }
}

// A device that never ends and a pipe that no one writes: either would keep
// the program reading or waiting for ever.
TEST_F(Robustness, OnlyAPlainFileIsAProgramFile) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"a link to /dev/zero", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
        {"a named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        std::string dir = make_temp_dir();
        make(dir + "/MIC1.D1");
        RunResult run = run_mic1_in(dir, "F4 | F3");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\a");
        EXPECT_EQ(run.err, "Cannot open data file MIC1.D1\n");
    }
}

bool is_reader_message(const std::string& text) {
    return (text.starts_with("Unable to read ") && text.ends_with(" from MIC1.Dn file\n")) ||
           (text.starts_with("Count of ") && text.ends_with("\n") && text.find('\n') == text.size() - 1);
}

// Bytes of every value, some files with line ends among them.
TEST_F(Robustness, BinaryGarbageEndsWithAReaderMessage) {
    uint32_t seed = 12345;
    for (int file = 0; file < 12; ++file) {
        SCOPED_TRACE(file);
        std::string bytes(size_t(1) << (8 + file % 9), '\0');
        for (char& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = char(seed >> 16);
            if (file % 2 && (seed >> 8) % 16 == 0) b = '\n';
        }
        RunResult run = run_mic1(bytes, "F4 | F3");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\a");
        EXPECT_TRUE(is_reader_message(run.err)) << run.err;
    }
}

struct ChangeCase {
    const char* name;
    std::function<void(const std::string& dir)> change;
    const char* message;
};

// F5 at the first pause reads the file again after the first cycle; by then
// it has changed. The argument as typed is what the open messages quote.
TEST_F(Robustness, ARestartAfterTheFilesChangedEndsWithItsMessage) {
    const std::string plain = plain_file();
    const ChangeCase cases[] = {
        {"program file removed", [](const std::string& dir) { unlink((dir + "/MIC1.D1").c_str()); },
         "Cannot open data file MIC1.D+1\n"},
        {"program file turned into a folder",
         [](const std::string& dir) {
             unlink((dir + "/MIC1.D1").c_str());
             mkdir((dir + "/MIC1.D1").c_str(), 0755);
         },
         "Cannot open data file MIC1.D+1\n"},
        {"program file emptied", [](const std::string& dir) { write_file(dir + "/MIC1.D1", ""); },
         "Unable to read count of Mic1 instructions from MIC1.Dn file\n"},
        {"program file cut short in a row",
         [&](const std::string& dir) { write_file(dir + "/MIC1.D1", plain.substr(0, plain.find("Mac-1") - 9)); },
         "Unable to read one of the microinstructions from MIC1.Dn file\n"},
        {"log turned into a folder",
         [](const std::string& dir) {
             unlink((dir + "/MIC1.L1").c_str());
             mkdir((dir + "/MIC1.L1").c_str(), 0755);
         },
         "Cannot open output log file MIC1.L+1\n"},
    };
    test_run_options.cycle_limit = 1;
    RunResult one_cycle = run_mic1(plain, "F4 | F3");
    test_run_options.cycle_limit = 10000;
    ASSERT_EQ(one_cycle.status, 2);
    // The log of one cycle, without the line that tells the cap stopped it.
    one_cycle.log.erase(one_cycle.log.rfind("Run stopped after 1 cycles (--max-cycles)\n"));
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir();
        write_file(dir + "/MIC1.D1", plain);
        RunResult run = run_mic1_watching(
            dir, "F5 | F3", [&](int wait) { if (wait == 1) c.change(dir); }, "+1");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\a");
        EXPECT_EQ(run.err, c.message);
        // The first pass's log, closed at the restart, is all there is.
        if (std::string(c.name).starts_with("program file")) {
            EXPECT_EQ(run.log, one_cycle.log);
        }
    }
}

int open_descriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.exists() ? 1 : 0;
    return count;
}

// Run in-process again and again (tests, fuzzing), every end must close the
// files it had open: the program file when the reader fails, the log when
// the run does.
TEST_F(Robustness, EveryEndClosesItsFiles) {
    const std::string plain = plain_file();
    const struct {
        const char* name;
        std::string file;
        const char* keys;
        int status;
    } cases[] = {
        {"a fault in the file", plain.substr(0, plain.find("Registers")), "F4 | F3", 1},
        {"a fault in the run", replaced(plain, micro_row({.enc = 1, .c = 1, .b = 6, .a = 1}), micro_row({.sh = 3})),
         "F4 | F3", 1},
        {"F3 at a pause", plain, "F2 | F3", 0},
        {"the normal end", plain, "F4 | F3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int before = open_descriptors();
        RunResult run = run_mic1(c.file, c.keys);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(open_descriptors(), before);
    }
}

// Keeps the kept inputs' messages off the test's output.
struct SavedOutput {
    int out, err;
};

SavedOutput silence_output() {
    fflush(stdout);
    fflush(stderr);
    SavedOutput saved = {dup(1), dup(2)};
    int null_device = open("/dev/null", O_WRONLY);
    dup2(null_device, 1);
    dup2(null_device, 2);
    close(null_device);
    return saved;
}

void restore_output(SavedOutput saved) {
    fflush(stdout);
    fflush(stderr);
    dup2(saved.out, 1);
    dup2(saved.err, 2);
    close(saved.out);
    close(saved.err);
}

std::vector<std::string> kept_inputs(const char* target) {
    std::vector<std::string> files;
    for (const char* kind : {"corpus", "regressions"}) {
        std::filesystem::path dir = std::filesystem::path(MIC1_SOURCE_DIR) / "fuzz" / kind / target;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    return files;
}

// Under the sanitizers a fault the fuzzers once found stops the test here.
TEST_F(Robustness, KeptFuzzInputsReplay) {
    for (const char* target : {"reader", "run", "asm", "list", "compare", "sheets"}) {
        std::vector<std::string> files = kept_inputs(target);
        EXPECT_FALSE(files.empty()) << target;
        for (const std::string& path : files) {
            SCOPED_TRACE(path);
            std::string bytes = read_file(path);
            const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
            std::string name = target;
            SavedOutput saved = silence_output();
            if (name == "reader") {
                int status = fuzz_read_program(data, bytes.size());
                restore_output(saved);
                EXPECT_TRUE(status == -1 || status == 1) << status;
            } else if (name == "run") {
                int status = fuzz_whole_run(data, bytes.size());
                restore_output(saved);
                EXPECT_TRUE(status >= 0 && status <= 2) << status;
            } else if (name == "compare") {
                int status = fuzz_compare_logs(data, bytes.size());
                restore_output(saved);
                EXPECT_TRUE(status >= 0 && status <= 2) << status;
            } else {
                // Their checks trap; what they return is only what the input was.
                if (name == "asm") fuzz_assemble(data, bytes.size());
                else if (name == "list") fuzz_list(data, bytes.size());
                else fuzz_grading_sheets(data, bytes.size());
                restore_output(saved);
            }
        }
    }
}

}  // namespace
