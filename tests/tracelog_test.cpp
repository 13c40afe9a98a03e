// SPDX-License-Identifier: MIT
// The trace log, byte for byte: whole runs against hand-checked logs, the
// field checks of the detailed log, and the log after each way of ending.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tracelog/tracelog.h"

namespace {

class TraceLog : public BoundedRuns {};

std::string fixture(const char* name) { return read_file(std::string(MIC1_SOURCE_DIR) + "/tests/fixtures/" + name); }

// A fresh folder holding the fixture program file as MIC1.D1.
std::string folder_with(const char* program) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", fixture(program));
    return dir;
}

// The log up to the first line that begins with text.
std::string log_before(const std::string& log, const std::string& text) {
    size_t at = log.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return log.substr(0, at);
}

TEST_F(TraceLog, SampleCycles) {
    // Registers 1 and 2 hold 7 and 5; microinstruction 0 adds them into 3.
    RunResult run = run_mic1(micro_program({micro_row({.alu = 0, .enc = 1, .c = 3, .b = 1, .a = 2})},
                                           registers_with({{1, 7}, {2, 5}})),
                             "F4 | F3");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> cycles = log_cycles(run.log);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0], fixture("sample_mic1_cycle.log"));

    // Microinstruction 7 loads register 5 with 3 while the read that 6
    // started completes with 42 from word 21.
    std::string rows;
    for (int i = 0; i < 6; ++i) rows += micro_row({});
    rows += micro_row({.mar = 1, .rd = 1, .b = 1});
    rows += micro_row({.alu = 2, .rd = 1, .enc = 1, .c = 5, .a = 2});
    run = run_mic1(program_file(rows, 8, mac1_row(-1), 1, "0 42", 2, registers_with({{1, 21}, {2, 3}})), "F4 | F3");
    ASSERT_EQ(run.status, 0) << run.err;
    cycles = log_cycles(run.log);
    ASSERT_EQ(cycles.size(), 8u);
    EXPECT_EQ(cycles[7], fixture("sample_mac1_cycle.log"));
}

TEST_F(TraceLog, WholeRunsMatchTheirCheckedLogs) {
    for (const char* name : {"micro_run", "mac1_run"}) {
        SCOPED_TRACE(name);
        const std::string expected = fixture((std::string(name) + ".log").c_str());
        std::string dir = folder_with((std::string(name) + ".D").c_str());
        // The end lines come after the end wait.
        RunResult run = run_mic1_watching(dir, "F4 | F3", [&](int wait) {
            if (wait == 2) {
                EXPECT_EQ(read_file(dir + "/MIC1.L1"), log_before(expected, "At the end we have:\n"));
            }
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.log, expected);
    }
}

// Lines logged while no log is open go nowhere, however many there are, and
// the next run's log is whole.
TEST_F(TraceLog, LinesWithoutAnOpenLogGoNowhere) {
    for (int i = 0; i < 100000; i++) log_banner();
    std::string dir = folder_with("micro_run.D");
    RunResult run = run_mic1_in(dir, "F4 | F3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.log == fixture("micro_run.log"));
}

// A log already there, longer than the new one, is truncated and rewritten.
TEST_F(TraceLog, OlderLogIsReplacedWhole) {
    std::string dir = folder_with("micro_run.D");
    write_file(dir + "/MIC1.L1", std::string(1 << 20, 'x'));
    RunResult run = run_mic1_in(dir, "F4 | F3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.log == fixture("micro_run.log")) << run.log.size() << " bytes";
}

// Space taken ahead of the log's writes is given back at the end: the file
// holds no more than its lines need. (Also where no space can be taken ahead.)
TEST_F(TraceLog, LongLogTakesOnlyTheSpaceItNeeds) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", micro_program({micro_row({.alu = 0, .enc = 1, .c = 1, .b = 2, .a = 1}),
                                                micro_row({.cond = 1, .alu = 2, .a = 1, .addr = 0})},
                                               registers_with({{1, -5000}, {2, 1}})));
    RunResult run = run_mic1_in(dir, "F4 | F3");
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat info;
    ASSERT_EQ(stat((dir + "/MIC1.L1").c_str(), &info), 0);
    ASSERT_GT(info.st_size, 4 << 20);
    EXPECT_LE(off_t(info.st_blocks) * 512, info.st_size + (64 << 10)) << info.st_size << " bytes";
}

// A loop of two microinstructions counts register 1 up from -1500 to 0:
// 3000 cycles of the detailed log, far more than the log keeps buffered,
// the same whether the run goes at once or first stops a few times (each
// wait writes out part of a block).
TEST_F(TraceLog, LongRunIsLoggedWhole) {
    const int start = -1500;
    const std::string fixed_fields = "   SH field = 0  (no shift will be done)\n"
                                     "   MBR field = 0  (will not load the MBR)\n"
                                     "   MAR field = 0  (will not load the MAR)\n"
                                     "   RD field = 0  (will not assert READ signal)\n"
                                     "   WR field = 0  (will not assert WRITE signal)\n";
    std::string expected;
    for (int value = start + 1; value <= 0; ++value) {
        std::string before = std::to_string(value - 1), now = std::to_string(value);
        std::string flags = std::string("   Z (zero flag) = ") + (value == 0 ? "1" : "0") +
                            "\n   N (negative flag) = " + (value < 0 ? "1" : "0") + "\n";
        expected += "Subcycle 1: Fetch microinstruction 0\n\nSubcycle 2: Decoding begins\n"
                    "   AMUX field = 0  (AMUX will select A latch)\n   COND field = 0  (no jump will be done)\n"
                    "   ALU field = 0  (ALU will add)\n" + fixed_fields +
                    "   ENC field = 1  (will load a register from C bus)\n"
                    "   C field = 1\n   B field = 2\n   A field = 1\n   ADDR field = 0\n"
                    "   A Bus value = " + before + "\n   B Bus value = 1\n\n"
                    "Subcycle 3:\n   Left ALU input = " + before + "\n   ALU output = " + now +
                    "\n   C Bus (shifter output) = " + now + "\n\n"
                    "Subcycle 4:\n   Load register 1 with " + now + "\n" + flags +
                    "   No jump in the microinstructions\n   MPC changed to 1\n\n";
        expected += "Subcycle 1: Fetch microinstruction 1\n\nSubcycle 2: Decoding begins\n"
                    "   AMUX field = 0  (AMUX will select A latch)\n   COND field = 1  (will jump if N = 1)\n"
                    "   ALU field = 2  (ALU will pass the left input)\n" + fixed_fields +
                    "   ENC field = 0  (will not load a register from C bus)\n"
                    "   C field = 0\n   B field = 0\n   A field = 1\n   ADDR field = 0\n"
                    "   A Bus value = " + now + "\n   B Bus value = 0\n\n"
                    "Subcycle 3:\n   Left ALU input = " + now + "\n   ALU output = " + now +
                    "\n   C Bus (shifter output) = " + now + "\n\n"
                    "Subcycle 4:\n" + flags +
                    (value < 0 ? "   Jump to microinstruction # 0\n   MPC changed to 0\n\n"
                               : "   No jump in the microinstructions\n   MPC changed to 2\n\n");
    }
    for (const char* keys : {"F4 | F3", "F1 | F1 | F2 | F2 | F2 | F4 | F3"}) {
        SCOPED_TRACE(keys);
        RunResult run = run_mic1(micro_program({micro_row({.alu = 0, .enc = 1, .c = 1, .b = 2, .a = 1}),
                                                micro_row({.cond = 1, .alu = 2, .a = 1, .addr = 0})},
                                               registers_with({{1, start}, {2, 1}})),
                                 keys);
        ASSERT_EQ(run.status, 0) << run.err;
        size_t first = run.log.find("Subcycle 1:");
        size_t end = run.log.find("At the end we have:\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(run.log.substr(first, end - first) == expected) << "the cycles differ from byte "
            << std::mismatch(expected.begin(), expected.end(), run.log.begin() + first, run.log.begin() + end).first -
                   expected.begin();
        EXPECT_NE(run.log.find("   Reg[0] = 0\n   Reg[1] = 0\n   Reg[2] = 1\n", end), std::string::npos);
    }
}

// With no microinstruction the end lines follow the start lines at once,
// and the end dump, unlike the start dump, has no blank line after it.
TEST_F(TraceLog, NoMicroinstructions) {
    RunResult run = run_mic1(program_file("", 0, "", 0, "-1", 1, registers_with({{15, -1}})), "F4 | F3");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string start = log_before(run.log, "At the end we have:\n");
    std::string dump = start.substr(start.find("Data area of memory:\n"));
    EXPECT_EQ(run.log, "Mic1 Simulator Begins\n\nSource file contains a Mic1 microprogram\n\n" + dump +
                           "At the end we have:\n\n" + dump.substr(0, dump.size() - 1));
    EXPECT_NE(dump.find("   Memory[20] = -1\n   Memory[21] = 0\n"), std::string::npos);
    EXPECT_TRUE(dump.ends_with("   Reg[14] = 0\n   Reg[15] = -1\n\n"));
}

// In the detailed log COND, ALU and SH are checked in that order, each
// right after its value line, which is then the last thing in the log.
TEST_F(TraceLog, IllegalFieldsEndTheLogAtTheirValueLine) {
    const std::string decoding = "Subcycle 1: Fetch microinstruction 0\n\nSubcycle 2: Decoding begins\n"
                                 "   AMUX field = 0  (AMUX will select A latch)\n";
    struct {
        std::vector<std::pair<int, int>> entries;
        const char* message;
        std::string log_end;
    } cases[] = {
        {{{1, 2}, {3, 2}, {4, 2}, {5, 1}, {6, 1}}, "Illegal value of COND field: 4\n", decoding + "   COND field = 4  "},
        {{{1, 255}, {2, 255}}, "Illegal value of COND field: 253\n", decoding + "   COND field = 253  "},
        {{{3, 2}, {5, 1}, {6, 1}}, "Illegal value of ALU field: 4\n",
         decoding + "   COND field = 0  (no jump will be done)\n   ALU field = 4  "},
        {{{3, 2}, {4, 2}}, "Illegal value of ALU field: 6\n",
         decoding + "   COND field = 0  (no jump will be done)\n   ALU field = 6  "},
        {{{5, 1}, {6, 1}}, "Illegal value of SH field: 3\n",
         decoding + "   COND field = 0  (no jump will be done)\n   ALU field = 0  (ALU will add)\n   SH field = 3  "},
        {{{5, 2}, {6, 2}}, "Illegal value of SH field: 6\n",
         decoding + "   COND field = 0  (no jump will be done)\n   ALU field = 0  (ALU will add)\n   SH field = 6  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        int entry[32] = {};
        for (const auto& [index, value] : c.entries) entry[index] = value;
        std::string row;
        for (int e : entry) row += std::to_string(e) + " ";
        RunResult run = run_mic1(micro_program({row}, registers_with({})), "F4 | F3");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\a");
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.log, log_before(run.log, "Subcycle 1:") + c.log_end);
    }
}

TEST_F(TraceLog, LogKeepsWhatWasWrittenBeforeAQuit) {
    const std::string full = fixture("micro_run.log");
    struct {
        const char* keys;
        const char* message;
        std::string log;
    } cases[] = {
        {"F3", "Program interrupted using F3\n", log_before(full, "Subcycle 1:")},
        {"F1 | F1 | F3", "Program interrupted using F3\n", log_before(full, "Subcycle 3:")},
        {"F2 | F3", "Program interrupted using F3\n", log_before(full, "Subcycle 1: Fetch microinstruction 1\n")},
        {"F1 | Quit", "Program interrupted by a quit request\n", log_before(full, "Subcycle 2:")},
        // A quit at the end wait is a normal end.
        {"F4 | Quit", "", full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        RunResult run = run_mic1_in(folder_with("micro_run.D"), c.keys);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.log, c.log);
    }
}

// A log that cannot grow past 1024 bytes (a file-size limit, its signal
// ignored) ends the run as a fatal error at the first write that fails:
// while stepping, the flush at a wait, before that wait takes a key (here
// the third); in a free run, the flush at the end wait. The file keeps exactly the bytes that
// fitted. (The window's path; the tools' and a full disk are in
// log_write_failure.sh.)
TEST_F(TraceLog, FailedWriteIsAFatalError) {
    const std::string whole = fixture("micro_run.log");
    struct {
        const char* keys;
        int waits;  // the waits that took a key
    } cases[] = {{"F1 | F1 | F1 | F1 | F3", 2}, {"F4 | F3", 1}};
    for (const auto& [keys, waits_before] : cases) {
        SCOPED_TRACE(keys);
        std::string dir = folder_with("micro_run.D");
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit limit = saved;
        limit.rlim_cur = 1024;
        void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        int waits = 0;
        RunResult run = run_mic1_watching(dir, keys, [&](int) { waits++; });
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, saved_handler);
        EXPECT_EQ(waits, waits_before);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\a");
        EXPECT_EQ(run.err, "Cannot write output log file MIC1.L1\n");
        EXPECT_EQ(run.log, whole.substr(0, 1024));
    }
}

// The decoded field lines of an address are made once and reused: a
// restart that reads other microinstructions gets their own lines.
TEST_F(TraceLog, RestartWithOtherMicroinstructionsLogsTheirFields) {
    const std::string other = micro_program({micro_row({.amux = 1, .alu = 3, .sh = 2, .mbr = 1, .enc = 1, .c = 4}),
                                             micro_row({.cond = 3, .mar = 1, .rd = 1, .b = 9, .addr = 2})},
                                            registers_with({{9, 30}}));
    std::string dir = folder_with("micro_run.D");
    RunResult run = run_mic1_watching(dir, "F2 | F2 | F5 | F4 | F3", [&](int wait) {
        if (wait == 3) write_file(dir + "/MIC1.D1", other);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> cycles = log_cycles(run.log);
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_NE(cycles[0].find("Decoding begins\n   AMUX field = 1  (AMUX will select MBR register)\n"
                             "   COND field = 0  (no jump will be done)\n   ALU field = 3  (ALU will NOT the left input)\n"
                             "   SH field = 2  (will left shift 1 bit)\n   MBR field = 1  (will load the MBR)\n"),
              std::string::npos) << cycles[0];
    EXPECT_NE(cycles[1].find("   COND field = 3  (will jump unconditionally)\n   ALU field = 0  (ALU will add)\n"
                             "   SH field = 0  (no shift will be done)\n   MBR field = 0  (will not load the MBR)\n"
                             "   MAR field = 1  (will load the MAR)\n   RD field = 1  (will assert READ signal)\n"),
              std::string::npos) << cycles[1];
}

// F5 at the wait in the middle of a run or at the end. What the first run
// left is seen by removing the program file at that wait, so the restart
// ends with a fatal error; replacing the file instead shows that the log
// then holds the new run alone.
TEST_F(TraceLog, RestartRecreatesTheLog) {
    const std::string micro_log = fixture("micro_run.log");
    struct {
        const char* keys;
        int wait;                 // the wait with the F5
        std::string first_log;    // the log the first run leaves
    } cases[] = {
        // The cycle under way is finished and logged, with no end lines.
        {"F1 | F5 | F4 | F3", 2, log_before(micro_log, "Subcycle 1: Fetch microinstruction 1\n")},
        {"F2 | F2 | F5 | F4 | F3", 3, log_before(micro_log, "Subcycle 1: Fetch microinstruction 2\n")},
        {"F5 | F4 | F3", 1, log_before(micro_log, "Subcycle 1: Fetch microinstruction 1\n")},
        // At the end wait the end lines come first.
        {"F4 | F5 | F4 | F3", 2, micro_log},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string dir = folder_with("micro_run.D");
        RunResult run = run_mic1_watching(dir, c.keys, [&](int wait) {
            if (wait == c.wait) unlink((dir + "/MIC1.D1").c_str());
        });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "\a");
        EXPECT_EQ(run.err, "Cannot open data file MIC1.D1\n");
        EXPECT_EQ(run.log, c.first_log);

        dir = folder_with("micro_run.D");
        run = run_mic1_watching(dir, c.keys, [&](int wait) {
            if (wait == c.wait) write_file(dir + "/MIC1.D1", fixture("mac1_run.D"));
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.log, fixture("mac1_run.log"));
    }
}

}  // namespace
