// SPDX-License-Identifier: MIT
// mic1asm on what a hand-in may hold: huge, odd or endless files, sources
// full of faults or labels, and outputs that name what was read. Each ends
// at once with its message, costs time in proportion to its size, and
// leaves no file behind but the one asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

const std::string tool = std::string(MIC1_BINARY_DIR) + "/mic1asm";
constexpr size_t SIXTEEN_MB = 16u << 20;

// Runs a shell command in dir, bounded in time: a hang is status 124.
int run_in(const std::string& dir, const std::string& command) {
    int status = system(("cd " + dir + " && timeout 10 sh -c '" + command + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The processor time of this process alone: the suite runs beside many
// other tests, and a loaded machine must not turn a bound on cost into a
// race against the clock.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int file_count(const std::string& dir) {
    std::string dir_list = dir + "/.count";
    system(("ls -A " + dir + " | grep -vx .count | wc -l > " + dir_list).c_str());
    return atoi(read_file(dir_list).c_str());
}

// Labels were looked up one by one: 80,000 of them took 6 s, and the page
// froze on a source of a megabyte.
std::string many_labels_source(const std::string& more_mac1) {
    std::string source = "nop\n.mac1\n";
    for (int i = 0; i < 80000; i++) source += "l" + std::to_string(i) + ":\n";
    return source + "JUMP l79999\nJUMP l40000\n" + more_mac1 + ".data\nlast: .word l0\n.registers\nsp = last\n";
}

TEST(AsmHostile, EightyThousandLabelsTakeWellUnderASecond) {
    Assembly assembly;
    std::string errors;
    std::string source = many_labels_source("");
    double start = cpu_seconds();
    ASSERT_TRUE(assemble_text("many.mic", source, assembly, errors)) << errors.substr(0, 200);
    double seconds = cpu_seconds() - start;
    EXPECT_LT(seconds, 0.5);
    ASSERT_EQ(assembly.mac1_words.size(), 2u);
    EXPECT_EQ(assembly.mac1_words[0], Word(0x6000));  // JUMP 0
    EXPECT_EQ(assembly.mac1_words[1], Word(0x6000));
    EXPECT_EQ(assembly.data_words[0], Word(0));
    EXPECT_EQ(assembly.registers[2], Word(20));
    // A label defined twice is still found among them all.
    errors.clear();
    EXPECT_FALSE(assemble_text("many.mic", many_labels_source("l12345: HALT\n"), assembly, errors));
    EXPECT_EQ(errors, "many.mic:80005:1: error: label 'l12345' is already defined at many.mic:12348:1\n");
}

std::string repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += line;
    return text;
}

// Each undefined label is held to every label for a hint: as many as a
// program can name among 80,000 labels must still take well under a second
// (the first few get their hints).
TEST(AsmHostile, HintsAmongEightyThousandLabels) {
    std::string undefined;
    for (int i = 0; i < 18; i++) undefined += "JUMP l" + std::to_string(40000 + i) + "x\n";
    std::string source = many_labels_source(undefined);
    Assembly assembly;
    std::string errors;
    double start = cpu_seconds();
    EXPECT_FALSE(assemble_text("many.mic", source, assembly, errors));
    double seconds = cpu_seconds() - start;
    EXPECT_LT(seconds, 0.5);
    EXPECT_EQ(errors.substr(0, errors.find('\n') + 1),
              "many.mic:80005:6: error: undefined label 'l40000x' (did you mean l40000?)\n");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 18);
    EXPECT_NE(errors.find("many.mic:80007:6: error: undefined label 'l40002x' (did you mean l40002?)\n"),
              std::string::npos);
    EXPECT_NE(errors.find("many.mic:80022:6: error: undefined label 'l40017x'\n"), std::string::npos);
}

// A fault on every line once piled up every message (10 MB of source gave
// half a gigabyte of them): the hundred first are kept, then the stop.
TEST(AsmHostile, ErrorsStopAfterAHundred) {
    Assembly assembly;
    std::string errors;
    EXPECT_FALSE(assemble_text("e.mic", repeated("ac := foo\n", 100), assembly, errors));
    std::string hundred;
    for (int i = 1; i <= 100; i++) hundred += "e.mic:" + std::to_string(i) + ":7: error: unknown register 'foo'\n";
    EXPECT_EQ(errors, hundred);
    errors.clear();
    EXPECT_FALSE(assemble_text("e.mic", repeated("nop\n", 5) + repeated("goto 300\n", 200000), assembly, errors));
    EXPECT_EQ(errors.substr(errors.find("e.mic:105:")),
              "e.mic:105:6: error: jump target out of range 0..255: 300\n"
              "e.mic:106:6: error: too many errors (more than 100): stopped here\n");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 101);
}

struct RefusedCase {
    const char* name;
    const char* command;
    std::string message;
};

// Only a regular file of at most 16 MB is read: a device or a pipe would
// keep the run reading or waiting for ever (/dev/zero once ate memory until
// the allocator gave up).
TEST(AsmHostile, OnlyRegularFilesOfAtMostSixteenMegabytesAreRead) {
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    mkdir((dir + "/folder").c_str(), 0755);
    write_file(dir + "/big.mic", "#" + std::string(SIXTEEN_MB, 'x') + "\n");
    write_file(dir + "/most.mic", "#" + std::string(SIXTEEN_MB - 6, 'x') + "\nnop\n");
    write_file(dir + "/zero.mic", ".include \"/dev/zero\"\n");
    write_file(dir + "/pipe.mic", "nop\n.include \"pipe\"\n");
    write_file(dir + "/big-include.mic", ".include \"big.mic\"\n");
    write_file(dir + "/folder-include.mic", ".include \"" + dir + "/folder\"\n");
    const RefusedCase cases[] = {
        {"an include of /dev/zero", "zero.mic -o out",
         "zero.mic:1:10: error: cannot read the included file '/dev/zero': it is a device, not a regular file\n"},
        {"an include of a pipe", "pipe.mic -o out",
         "pipe.mic:2:10: error: cannot read the included file 'pipe': it is a named pipe, not a regular file\n"},
        {"an include over 16 MB", "big-include.mic -o out",
         "big-include.mic:1:10: error: cannot read the included file 'big.mic': it is larger than 16 MB\n"},
        {"an include of a folder", "folder-include.mic -o out",
         "folder-include.mic:1:10: error: cannot read the included file '" + dir +
             "/folder': it is a folder, not a regular file\n"},
        {"a pipe as the source", "pipe -o out", "pipe: error: cannot read the file: it is a named pipe, not a regular file\n"},
        {"/dev/zero as the source", "zero -o out", "zero: error: cannot read the file: it is a device, not a regular file\n"},
        {"a source over 16 MB", "big.mic -o out", "big.mic: error: cannot read the file: it is larger than 16 MB\n"},
        {"a pipe to list", "--list pipe", "pipe: error: cannot open the file: it is a named pipe, not a regular file\n"},
        {"/dev/zero to list", "--list /dev/zero",
         "/dev/zero: error: cannot open the file: it is a device, not a regular file\n"},
        {"a folder to list", "--list folder", "folder: error: cannot open the file: it is a folder, not a regular file\n"},
        {"a program file over 16 MB to list", "--list big.mic",
         "big.mic: error: cannot open the file: it is larger than 16 MB\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_in(dir, tool + " " + c.command + " >listing 2>err"), 1);
        EXPECT_EQ(read_file(dir + "/err"), c.message);
        struct stat info;
        EXPECT_NE(stat((dir + "/out").c_str(), &info), 0);
    }
    // 16 MB itself is still a source.
    EXPECT_EQ(run_in(dir, tool + " most.mic -o out 2>err"), 0) << read_file(dir + "/err");
}

// -o names a file that the assembly read: the source is refused before, an
// included one (by any name or link) after the assembly, and none changes.
TEST(AsmHostile, OutputIsNeverAnIncludedFile) {
    std::string dir = make_temp_dir();
    mkdir((dir + "/lib").c_str(), 0755);
    write_file(dir + "/lib/part.mic", "nop\n");
    write_file(dir + "/main.mic", ".include \"part.mic\"\nac := ac + 1\n");
    ASSERT_EQ(symlink("lib/part.mic", (dir + "/soft").c_str()), 0);
    ASSERT_EQ(link((dir + "/lib/part.mic").c_str(), (dir + "/hard").c_str()), 0);
    for (const char* output : {"lib/part.mic", "soft", "hard", "./lib/../lib/part.mic"}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(run_in(dir, tool + " -I lib main.mic -o " + output + " 2>err"), 1);
        EXPECT_EQ(read_file(dir + "/err"),
                  std::string(output) + ": error: the output is the included file 'lib/part.mic'; nothing was written\n");
        EXPECT_EQ(read_file(dir + "/lib/part.mic"), "nop\n");
    }
    EXPECT_EQ(file_count(dir), 5);
}

mode_t mode_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A program file that is replaced keeps who may read it: a private one
// became readable by all.
TEST(AsmHostile, ReplacedFileKeepsItsPermissions) {
    std::string dir = make_temp_dir();
    write_file(dir + "/good.mic", "ac := ac + 1\n");
    for (mode_t mode : {0600, 0444, 0640, 0664}) {
        SCOPED_TRACE(mode);
        write_file(dir + "/MIC1.D1", "old\n");
        ASSERT_EQ(chmod((dir + "/MIC1.D1").c_str(), mode), 0);
        EXPECT_EQ(run_in(dir, "umask 022 && " + tool + " good.mic -o MIC1.D1 2>err"), 0) << read_file(dir + "/err");
        EXPECT_NE(read_file(dir + "/MIC1.D1").find("1 microinstructions\n"), std::string::npos);
        EXPECT_EQ(mode_of(dir + "/MIC1.D1"), mode);
    }
    unlink((dir + "/MIC1.D1").c_str());
    EXPECT_EQ(run_in(dir, "umask 027 && " + tool + " good.mic -o MIC1.D1 2>err"), 0);
    EXPECT_EQ(mode_of(dir + "/MIC1.D1"), 0640u);
}

// A write that fails (a file-size limit, a pipe no one reads, a pipe closed
// early) is a message and status 1 with nothing left behind, never a
// silent death by SIGXFSZ or SIGPIPE, nor a wait for ever.
TEST(AsmHostile, FailedWritesSaySoAndLeaveNothing) {
    std::string dir = make_temp_dir();
    write_file(dir + "/long.mic", "# " + std::string(1 << 20, 'x') + "\nnop\n");
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    EXPECT_EQ(run_in(dir, "ulimit -f 100 && " + tool + " long.mic -o MIC1.D1 2>err"), 1);
    EXPECT_EQ(read_file(dir + "/err"), "MIC1.D1: error: cannot write the file\n");
    EXPECT_EQ(run_in(dir, tool + " long.mic -o pipe 2>err"), 1);
    EXPECT_EQ(read_file(dir + "/err"), "pipe: error: cannot write the file\n");
    EXPECT_EQ(run_in(dir, "(" + tool + " long.mic -o - 2>err; echo $? >status) | true"), 0);
    EXPECT_EQ(read_file(dir + "/status"), "1\n");
    EXPECT_EQ(read_file(dir + "/err"), "-: error: cannot write the file\n");
    EXPECT_EQ(run_in(dir, tool + " --help >/dev/full 2>err"), 1);
    EXPECT_EQ(read_file(dir + "/err"), "-: error: cannot write the file\n");
    unlink((dir + "/status").c_str());
    EXPECT_EQ(file_count(dir), 3) << "a temporary file was left";
}

// SIGTERM while the program file is being written: the run ends by the
// signal, as before, and the temporary file goes with it. strace puts the
// signal on the first write, so the moment is always the same.
TEST(AsmHostile, AnEndingSignalRemovesTheTemporaryFile) {
    if (system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot run here";
    std::string dir = make_temp_dir();
    write_file(dir + "/good.mic", "ac := ac + 1\n");
    for (const char* signal_name : {"SIGTERM", "SIGINT", "SIGHUP"}) {
        SCOPED_TRACE(signal_name);
        int status = run_in(dir, std::string("strace -o /dev/null -e trace=write -e inject=write:signal=") +
                                     signal_name + ":when=1 " + tool + " good.mic -o MIC1.D1 2>err");
        EXPECT_GT(status, 128) << read_file(dir + "/err");
        EXPECT_EQ(file_count(dir), 2) << "a temporary file was left";
    }
}

}  // namespace
