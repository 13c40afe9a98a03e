// SPDX-License-Identifier: MIT
// Where the reader stops in a file it refuses, and what it expected there:
// the place a front end points at, and mic1asm --check's line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program.h"
#include "programfile/reader.h"
#include "tests/test_support.h"

namespace {

const std::string zero_row = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
const std::string zero_registers = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

struct ReadJob {
    FILE* file;
};

void read_under_guard(void* context) {
    static Word memory[MEMORY_WORDS];
    static Word registers[REGISTER_COUNT];
    static ControlStore store;
    DatapathState state = {};
    read_program_file(static_cast<ReadJob*>(context)->file, store, memory, registers, state, program_file_place);
}

// Reads text with the simulator's reader; the status it ended with (-1
// when it took the file).
int read_text(const std::string& text) {
    std::string path = make_temp_dir() + "/MIC1.D1";
    write_file(path, text);
    ReadJob job = {fopen(path.c_str(), "r")};
    int status = run_guarded(read_under_guard, &job);
    fclose(job.file);
    return status;
}

struct PlaceCase {
    const char* name;
    std::string file;
    int line;
    int column;
    const char* expected;
};

TEST(ReaderPlace, SaysWhereItStoppedAndWhatItExpected) {
    const PlaceCase cases[] = {
        {"empty file", "", 1, 1, "expected the count of microinstructions (a line that begins with a number)"},
        {"only comments: the end of the file", "Micro\nmany\n", 3, 1,
         "expected the count of microinstructions (a line that begins with a number)"},
        {"a minus without digits", "Rows\n-x 1\n", 2, 2,
         "expected the count of microinstructions (a line that begins with a number)"},
        {"count too large", "Rows\n121 rows\n", 2, 1, "expected a count of microinstructions from 0 to 120"},
        {"negative count, at its sign", "-1\n", 1, 1, "expected a count of microinstructions from 0 to 120"},
        {"a word in a row", "1\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 x 0\n", 2, 61,
         "expected a number: value 31 of 32 of microinstruction 0"},
        {"the second row cut short", "2\n" + zero_row + "0 0 0\n", 4, 1,
         "expected a number: value 4 of 32 of microinstruction 1"},
        {"carriage returns are no columns", "1\r\n0 0 \r0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 y\r\n", 2, 61,
         "expected a number: value 31 of 32 of microinstruction 0"},
        {"a tab is one column", "1\n0\t0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \xC3\xA9\n", 2, 63,
         "expected a number: value 32 of 32 of microinstruction 0"},
        {"a UTF-8 character is one column", "1\n" + zero_row + "Mac-1 pr\xC3\xB6gram", 3, 14,
         "expected the count of Mac-1 instructions (a line that begins with a number)"},
        {"Mac-1 count too large", "0\n21\n", 2, 1, "expected a count of Mac-1 instructions from 0 to 20"},
        {"a word in a Mac-1 instruction", "0\n2\n" + std::string("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n") + "1 1 z\n", 4, 5,
         "expected a number: bit 3 of 16 of Mac-1 instruction 1"},
        {"data count", "0\n0\n---\n", 3, 2, "expected the count of data items (a line that begins with a number)"},
        {"data count too large", "0\n0\n22 items\n", 3, 1, "expected a count of data items from 0 to 21"},
        {"a data item", "0\n0\n2\n5 - 3\n", 4, 4, "expected a number: data item 2 of 2 (memory word 21)"},
        {"fifteen registers", "0\n0\n0\nRegisters\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 6, 1,
         "expected a number: the value of register 15 (of 0 to 15)"},
        {"Ctrl-Z ends the file there", "0\n0\n0\n0 0 \x1a 0\n", 4, 5, "expected a number: the value of register 2 (of 0 to 15)"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_text(c.file), 1);
        EXPECT_TRUE(program_file_place.refused);
        EXPECT_EQ(program_file_place.line, c.line);
        EXPECT_EQ(program_file_place.column, c.column);
        EXPECT_STREQ(program_file_place.expected, c.expected);
    }
    // A file it takes leaves no place behind.
    EXPECT_EQ(read_text("0\n0\n0\n" + zero_registers), -1);
    EXPECT_FALSE(program_file_place.refused);
}

// mic1asm --check: nothing and 0 for a file the simulator takes; else the
// simulator's message and FILE:LINE:COL: error: ..., status 1.
TEST(ReaderPlace, CheckOnTheCommandLine) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D7", "0\n0\n0\n" + zero_registers);
    write_file(dir + "/MIC1.D8", "Micro\n2\n" + zero_row + "0 0 x\n");
    std::string run = "cd " + dir + " && " + std::string(MIC1_BINARY_DIR) + "/mic1asm --check ";
    EXPECT_EQ(WEXITSTATUS(system((run + "MIC1.D7 >out 2>err").c_str())), 0);
    EXPECT_EQ(read_file(dir + "/out") + read_file(dir + "/err"), "");
    // The simulator stops reading after the registers, so a file padded
    // past any size bound is still a program it takes, and so is it here.
    write_file(dir + "/MIC1.D6", "0\n0\n0\n" + zero_registers + std::string(17 << 20, '\n'));
    EXPECT_EQ(WEXITSTATUS(system((run + "MIC1.D6 >out 2>err").c_str())), 0);
    EXPECT_EQ(read_file(dir + "/out") + read_file(dir + "/err"), "");
    EXPECT_EQ(WEXITSTATUS(system((run + "MIC1.D8 >out 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"),
              "Unable to read one of the microinstructions from MIC1.Dn file\n"
              "MIC1.D8:4:5: error: expected a number: value 3 of 32 of microinstruction 1\n");
    // What the simulator cannot open, a folder or a device, is no program.
    EXPECT_EQ(WEXITSTATUS(system((run + ". 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"), ".: error: cannot open the file\n");
    EXPECT_EQ(WEXITSTATUS(system((run + "/dev/zero 2>err").c_str())), 1);
    EXPECT_EQ(WEXITSTATUS(system((run + "missing 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"), "missing: error: cannot open the file\n");
}

}  // namespace
