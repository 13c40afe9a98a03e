// SPDX-License-Identifier: MIT
// mic1run: the run of MIC1 with F4 at the first pause and F3 at the end,
// with no window: the same log, messages and status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

struct ToolResult {
    int status;
    std::string out, err, log;
};

ToolResult run_tool(const std::string& dir, const std::string& arguments, const char* log_number = "1",
                    const char* prefix = "") {
    std::string command = "cd " + dir + " && " + prefix + MIC1_BINARY_DIR + "/mic1run " + arguments + " >out 2>err";
    int status = system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir + "/out"), read_file(dir + "/err"),
            read_file(dir + "/MIC1.L" + std::string(log_number))};
}

std::string assembled(const std::string& source) {
    Assembly assembly;
    std::string errors;
    EXPECT_TRUE(assemble_text("t.mic", source, assembly, errors)) << errors;
    return program_file_text(assembly, "t.mic");
}

// Runs the file with mic1run and in-process with the keys F4 | F3, in two
// folders, and compares everything the two runs leave.
void expect_same_as_mic1(const std::string& program, const std::string& options, int status) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", program);
    ToolResult tool = run_tool(dir, "1" + options);
    RunResult mic1 = run_mic1(program, "F4 | F3");
    EXPECT_EQ(tool.status, status) << tool.err;
    EXPECT_EQ(tool.status, mic1.status);
    EXPECT_EQ(tool.log, mic1.log);
    EXPECT_EQ(tool.err, mic1.err);
    EXPECT_EQ(tool.out, mic1.out);
}

const char counting_loop[] =
    "# counts a down from 3, storing it at word 20 each time\n"
    "loop: a := a + (-1); if z then goto done\n"
    "      mar := f; mbr := a; wr\n"
    "      wr; goto loop\n"
    "done: mar := f; rd\n"
    "      rd\n"
    "      ac := mbr\n"
    ".registers\na = 4\nf = 20\n";

TEST(Mic1Run, SameRunAsMic1) {
    expect_same_as_mic1(assembled(counting_loop), "", 0);
    // With a Mac-1 program the log is the short one.
    expect_same_as_mic1(assembled("mar := pc; rd\nrd\nac := mbr\n.mac1\nLOCO 7\n.data\n.word 3\n"), "", 0);
    // Faults of the reader and of the machine, with the log as far as it got.
    expect_same_as_mic1("Microinstructions\n121\n", "", 1);
    expect_same_as_mic1(assembled("ac := ac + 1\nfields sh=3\n.mac1\nHALT\n"), "", 1);
    expect_same_as_mic1(assembled("mar := pc; rd\nmar := pc; rd\n"), "", 1);
}

TEST(Mic1Run, MaxCyclesStopsARunThatGoesOn) {
    std::string program = assembled("loop: ac := ac + 1; goto loop\n");
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", program);
    ToolResult tool = run_tool(dir, "1 --max-cycles 50");
    EXPECT_EQ(tool.status, 2);
    EXPECT_EQ(tool.err, "Run stopped after 50 cycles (--max-cycles)\n");
    EXPECT_EQ(tool.out, "");
    test_run_options.cycle_limit = 50;
    RunResult mic1 = run_mic1(program, "F4 | F3");
    test_run_options.cycle_limit = 0;
    EXPECT_EQ(mic1.status, 2);
    EXPECT_EQ(tool.log, mic1.log);
    EXPECT_NE(tool.log.find("Subcycle 1: Fetch microinstruction 0"), std::string::npos);
    // A run that ends in time is not touched; options go anywhere.
    write_file(dir + "/MIC1.D2", assembled(counting_loop));
    EXPECT_EQ(run_tool(dir, "--max-cycles=1000 2", "2").status, 0);
    EXPECT_EQ(run_tool(dir, "2 --max-cycles 5", "2").status, 2);
}

// A run holds its log from the start to the end, restarts and steps back
// included: mic1run on the same number, started at every wait of the first
// run, is refused, and the first run's log is what it is alone. The second
// run is a short one, which would cut the log under the first one's feet.
TEST(Mic1Run, ASecondRunOnTheSameLogIsRefused) {
    const std::string program = assembled(counting_loop);
    for (const char* keys : {"F2 | F2 | F4 | F3", "F2 | F5 | F2 | F4 | F3", "F1 | F1 | Back | F2 | F4 | F3"}) {
        SCOPED_TRACE(keys);
        RunResult lone = run_mic1(program, keys);
        std::string dir = make_temp_dir();
        write_file(dir + "/MIC1.D1", program);
        std::vector<ToolResult> second;
        RunResult first = run_mic1_watching(dir, keys, [&](int) { second.push_back(run_tool(dir, "1 --max-cycles 1")); });
        EXPECT_EQ(first.status, 0);
        EXPECT_TRUE(first.log == lone.log) << "the first run's log differs from a lone run's";
        EXPECT_GE(second.size(), 4u);
        for (const ToolResult& run : second) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "Cannot open output log file MIC1.L1\n");
            EXPECT_EQ(run.out, "\a");
        }
        // Once the first has ended, the log is free again.
        ToolResult after = run_tool(dir, "1");
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_EQ(after.log, run_mic1(program, "F4 | F3").log);
    }
}

// --log is opened after the program is read, and the profile is emptied
// before the run: neither may land on the program file, nor both on one
// file, by whatever name; a pipe as the profile is refused at once rather
// than waited on. Each is refused before the run, leaving every file as it
// was.
TEST(Mic1Run, LogAndProfileTakeNoFileOfTheRun) {
    std::string dir = make_temp_dir();
    const std::string program = assembled(counting_loop);
    write_file(dir + "/MIC1.D1", program);
    ASSERT_EQ(system(("cd " + dir + " && ln -s MIC1.D1 soft && ln MIC1.D1 hard && mkfifo pipe && "
                      "ln -s shared.txt to-shared").c_str()),
              0);
    struct Case {
        std::string options, err;
    };
    const Case cases[] = {
        {"--log MIC1.D1", "mic1run: --log names the program file: MIC1.D1\n"},
        {"--log=./MIC1.D1", "mic1run: --log names the program file: ./MIC1.D1\n"},
        {"--log " + dir + "/MIC1.D1", "mic1run: --log names the program file: " + dir + "/MIC1.D1\n"},
        {"--log soft", "mic1run: --log names the program file: soft\n"},
        {"--log hard --profile p.csv", "mic1run: --log names the program file: hard\n"},
        {"--log shared.txt --profile shared.txt",
         "mic1run: --profile names the program file or the log: shared.txt\n"},
        {"--profile shared.txt --log to-shared", "mic1run: --profile names the program file or the log: shared.txt\n"},
        {"--profile pipe", "mic1run: --profile names a pipe: pipe\n"},
        {"--profile=pipe --log /dev/null", "mic1run: --profile names a pipe: pipe\n"},
    };
    for (const Case& test : cases) {
        write_file(dir + "/MIC1.D1", program);  // in place: the hard link stays one
        ToolResult result = run_tool(dir, "1 " + test.options, "1", "timeout 10 ");
        EXPECT_EQ(result.status, 1) << test.options;
        EXPECT_EQ(result.err, test.err) << test.options;
        EXPECT_EQ(read_file(dir + "/MIC1.D1"), program) << test.options;
        EXPECT_EQ(read_file(dir + "/MIC1.L1"), "") << test.options;
        EXPECT_NE(access((dir + "/shared.txt").c_str(), F_OK), 0) << test.options << ": the refused profile stays";
        EXPECT_NE(access((dir + "/p.csv").c_str(), F_OK), 0) << test.options;
    }
    // Apart, both are written.
    ToolResult apart = run_tool(dir, "1 --log shared.txt --profile p.csv");
    EXPECT_EQ(apart.status, 0) << apart.err;
    EXPECT_EQ(read_file(dir + "/shared.txt"), run_mic1(program, "F4 | F3").log);
    EXPECT_EQ(read_file(dir + "/p.csv").rfind("microinstruction,executions,percent,taken\n", 0), 0u);
}

TEST(Mic1Run, MessagesOfTheCommandLine) {
    std::string dir = make_temp_dir();
    const std::string usage =
        "You must have 1 command line argument.  Syntax:\nMIC1 n\nwhere n is the number of your data file "
        "MIC1.Dn.\nFor example, MIC1 32 would use data file MIC1.D32.\n";
    struct Case {
        const char* arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"", 1, usage},
        {"1 2", 1, usage},
        {"1 2 3 --max-cycles 9", 1, usage},
        {"abc", 1, "Unable to extract number of data file from abc\n"},
        {"100", 1, "Data file number 100 is not between 0 and 99\n"},
        {"-1", 1, "Data file number -1 is not between 0 and 99\n"},
        {"5", 1, "Cannot open data file MIC1.D5\n"},
        {"07x", 1, "Cannot open data file MIC1.D07x\n"},
    };
    for (const Case& test : cases) {
        ToolResult result = run_tool(dir, test.arguments);
        EXPECT_EQ(result.status, test.status) << test.arguments;
        EXPECT_EQ(result.err, test.err) << test.arguments;
        EXPECT_EQ(result.out, "\a") << test.arguments;
    }
    // mic1run's own options: its own message and status 1, and no run.
    const char* const faulty[] = {"1 --max-cycles", "1 --max-cycles 0", "1 --max-cycles -5", "1 --max-cycles 12x",
                                  "1 --max-cycles=", "1 --max-cycles 99999999999999999999999", "1 --verbose",
                                  "1 --log", "1 --profile", "1 --profile="};
    for (const char* arguments : faulty) {
        ToolResult result = run_tool(dir, arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.err.rfind("mic1run: ", 0), 0u) << arguments << ": " << result.err;
        EXPECT_NE(result.err.find("Usage: mic1run n [--max-cycles N]"), std::string::npos) << arguments;
    }
    for (const char* option : {"--help", "-h", "1 -h"}) {
        ToolResult help = run_tool(dir, option);
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_EQ(help.out.rfind("Usage: mic1run n [--max-cycles N] [--log FILE] [--profile FILE]\n", 0), 0u) << option;
        EXPECT_EQ(help.err, "") << option;
    }
    ToolResult version = run_tool(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "mic1run (MIC1) " MIC1_VERSION "\n");
}

}  // namespace
