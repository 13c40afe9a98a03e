// SPDX-License-Identifier: MIT
// The program file reader: small files and what they load, or the exact
// message they end with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

// Adds nothing to BoundedRuns; it exists so that the TEST_F cases below share that fixture and
// report under the suite name Reader.
class Reader : public BoundedRuns {};

// Two identical rows, no Mac-1 instructions, data 5 and -7, and registers that are 0 except
// register 6 = 1 and register 7 = -1. Many cases are cut or edited out of this text by matching
// exact pieces such as "5\n-7", "1 -1", "2    micro" and "Registers". A change in wording or
// spacing here can therefore leave an edit undone without any error from replaced().
const std::string example =
    "Example program file\n"
    "Microinstructions\n"
    "2    microinstructions follow\n"
    "0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0\n"
    "0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0\n"
    "Mac-1 program\n"
    "0    no Mac-1 instructions\n"
    "Data area\n"
    "2\n"
    "5\n"
    "-7\n"
    "Registers 0 to 15\n"
    "0 0 0 0 0 0 1 -1\n"
    "0 0 0 0 0 0 0 0\n";

// The 32 integers of one microinstruction. Its first 32 characters are sixteen "0 " pairs, which
// one load case below cuts off to serve as a Mac-1 instruction.
const std::string zero_row = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
const std::string zero_registers = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

// The search goes on after the inserted text, so a replacement that contains what it replaces,
// such as "\n" to "\r\n", is not matched again and the loop ends. from must not be empty, since an
// empty string is found at every position. Without a match the text comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A count of 0 gives an empty string, which the zero-microinstruction case relies on.
std::string repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

// The log of a run stopped with F3 at the pause after the start screen.
std::string start_log(bool mic1_only, const std::vector<int>& data, const std::vector<int>& registers) {
    std::string log = "Mic1 Simulator Begins\n\n";
    // The expected headline depends on whether the file holds Mac-1 instructions: the one load
    // case that passes false has 20 of them, the others have none.
    log += mic1_only ? "Source file contains a Mic1 microprogram\n\n"
                     : "Source file contains a Mac1 machine language program\n\n";
    log += "Data area of memory:\n";
    // The dump covers the 21 words from 20 to 40, as many as the largest data count. A shorter
    // vector is filled up with zeros: with {5, -7}, word 20 shows 5, word 21 shows -7 and word 22
    // on show 0. Entries beyond the 21st would be dropped silently.
    for (int i = 20; i <= 40; ++i) {
        int value = i - 20 < int(data.size()) ? data[i - 20] : 0;
        log += "   Memory[" + std::to_string(i) + "] = " + std::to_string(value) + "\n";
    }
    log += "\nRegisters:\n";
    for (int i = 0; i < 16; ++i) {
        int value = i < int(registers.size()) ? registers[i] : 0;
        log += "   Reg[" + std::to_string(i) + "] = " + std::to_string(value) + "\n";
    }
    return log + "\n";
}

// What a run gave back, and whether it left a log file, which an empty log string alone could not
// tell.
struct FileRun {
    RunResult result;
    bool log_exists;
};

// The program goes in as MIC1.D1 and the log is looked for as MIC1.L1 in the same directory, so
// the digit in both names must stay the same. stat() gives 0 only when it finds the file.
FileRun run_file(const std::string& text, const char* keys) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", text);
    FileRun run;
    run.result = run_mic1_in(dir, keys);
    struct stat info;
    run.log_exists = stat((dir + "/MIC1.L1").c_str(), &info) == 0;
    return run;
}

// A file the reader must accept, with the values the start screen should then show.
struct LoadCase {
    const char* name;
    std::string file;
    bool mic1_only;
    std::vector<int> data;       // memory 20 on; the rest is 0
    std::vector<int> registers;  // registers 0 on; the rest is 0
};

// F3 ends each run at the first pause, before a microinstruction is carried out, so the log holds
// only what the reader loaded and can be compared as a whole.
TEST_F(Reader, LoadsWhatTheFileHolds) {
    // This is 10^1000 - 1. Since 2^16 divides 10^1000, the low 16 bits are those of -1, and the
    // negated number gives 1.
    const std::string big_nines(1000, '9');
    // This is 10^999 + 12345, and 2^16 divides the first term, so 12345 remains. Neither number
    // fits a machine integer, so a reader that clamps or gives up on overflow fails here.
    const std::string big_low = "1" + std::string(994, '0') + "12345";  // 1000 digits
    // In the layout case the single row is spread over lines of 8, 20 and 4 integers, 32 in all.
    // Its Mac-1 count is 0, as " 3" is blank-led, and its four data items are 5, -3, +8 and -0,
    // since "5-3" reads as two integers. In the 16-bit case -32769 wraps to 32767 and 4294967297,
    // which is 2^32 + 1, to 1.
    const LoadCase cases[] = {
        {"example", example, true, {5, -7}, {0, 0, 0, 0, 0, 0, 1, -1}},
        {"CR LF line ends", replaced(example, "\n", "\r\n"), true, {5, -7}, {0, 0, 0, 0, 0, 0, 1, -1}},
        {"carriage returns anywhere", replaced(replaced(example, "5\n-7", "\r1\r2\r\n-\r7"), "1 -1", "1 -\r1"),
         true, {12, -7}, {0, 0, 0, 0, 0, 0, 1, -1}},
        {"Ctrl-Z after the last register", example + "\x1a" + "garbage\n", true, {5, -7}, {0, 0, 0, 0, 0, 0, 1, -1}},
        {"no newline after the last register", example.substr(0, example.size() - 1), true, {5, -7},
         {0, 0, 0, 0, 0, 0, 1, -1}},
        // Blank-, tab- and plus-led lines are comments even with numbers in
        // them; the integers of a section may stand anywhere.
        {"comment rules and layout",
         "\n 99 blank-led\n\t98 tab-led\n+97 plus-led\n*\n1 row, words after the count\n"
         "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0\n"
         "Mac-1\n 3\n0\n\t 4 items\n4 items\n 6 not an item\n5-3\n+8 -0\nRegisters\n  1 2 3\n"
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16 and anything after it\n",
         true, {5, -3, 8, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"low 16 bits of any integer",
         program_file("", 0, "", 0,
                      "65535 65536 -32769 32768 4294967297 " + big_nines + " -" + big_nines + " " + big_low, 8,
                      zero_registers),
         true, {-1, 0, 32767, -32768, 1, -1, 1, 12345}, {}},
        {"numbers of every length",
         program_file("", 0, "", 0, "9 10 99 100 255 256 999 1000 1001 9999 10000 10100 -9 -100 -256 -1000 -10000 -32767", 18,
                      zero_registers),
         true, {9, 10, 99, 100, 255, 256, 999, 1000, 1001, 9999, 10000, 10100, -9, -100, -256, -1000, -10000, -32767}, {}},
        {"Mac-1 count 20 and data count 21",
         program_file("", 0, repeated(zero_row.substr(0, 32) + "\n", 20), 20,
                      "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 -21", 21, "-1 -32768 0 0 0 0 0 0 0 0 0 0 0 0 0 32767"),
         false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -21},
         {-1, -32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32767}},
        // A skip stops at a '-' right after the last integer.
        {"a minus right after the last data item", "0\n0\n1\n5-3 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n", true, {5},
         {-3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"no data items", "0\n0\n0\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", true, {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const LoadCase& c : cases) {
        // All cases share the checks below, so the name is what tells a failed one apart.
        SCOPED_TRACE(c.name);
        FileRun run = run_file(c.file, "F3");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.result.err, "Program interrupted using F3\n");
        EXPECT_EQ(run.result.log, start_log(c.mic1_only, c.data, c.registers));
    }
}

// A file the reader must refuse; message is the whole of standard error, not a part of it.
struct FaultCase {
    const char* name;
    std::string file;
    const char* message;
};

TEST_F(Reader, FaultsEndWithTheirMessage) {
    // Ends right after the data item -7, so a case can append its own faulty register section.
    const std::string registers_missing = example.substr(0, example.find("Registers"));
    // The files with a count too large also carry that many entries, so the count is at fault and
    // not a file that ends early. Words between two rows are a fault although the same line before
    // a count would be a comment. In the last case "\x1a" and "0" are separate literals because a
    // hex escape takes in every hex digit that follows; the file then ends after eight registers.
    const FaultCase cases[] = {
        {"empty file", "", "Unable to read count of Mic1 instructions from MIC1.Dn file\n"},
        {"only comments", "A file\nwith comments only\n", "Unable to read count of Mic1 instructions from MIC1.Dn file\n"},
        {"only comments, no last newline", "A file\n\n  12 still a comment",
         "Unable to read count of Mic1 instructions from MIC1.Dn file\n"},
        {"Ctrl-Z before the count", "\x1a" + example, "Unable to read count of Mic1 instructions from MIC1.Dn file\n"},
        {"a line of dashes is a data line", "-----------\n" + example.substr(example.find("2    micro")),
         "Unable to read count of Mic1 instructions from MIC1.Dn file\n"},
        {"too many microinstructions", "121\n" + repeated(zero_row, 121) + "0\n0\n" + zero_registers,
         "Count of Mic-1 instructions too large: 121\n"},
        {"negative count of microinstructions", "-1\n0\n0\n" + zero_registers,
         "Count of Mic-1 instructions is negative: -1\n"},
        {"65535 microinstructions is -1", "65535\n0\n0\n" + zero_registers,
         "Count of Mic-1 instructions is negative: -1\n"},
        {"most negative count", "-32768\n0\n0\n" + zero_registers, "Count of Mic-1 instructions is negative: -32768\n"},
        {"a line of words between two rows",
         replaced(example, "0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0 1", "0 0 0 0\nsecond row\n0 0 0 0 0 0 0 0 0 0 0 1"),
         "Unable to read one of the microinstructions from MIC1.Dn file\n"},
        {"file ends in the microinstructions", "2\n" + zero_row,
         "Unable to read one of the microinstructions from MIC1.Dn file\n"},
        {"last comment line without newline", "1\n" + zero_row + "Mac-1 program",
         "Unable to read count of Mac1 instructions from MIC1.Dn file\n"},
        {"too many Mac-1 instructions", "0\n21\n" + repeated("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 21) + "0\n" + zero_registers,
         "Count of Mac-1 instructions too large: 21\n"},
        {"negative count of Mac-1 instructions", "0\n-2\n0\n" + zero_registers,
         "Count of Mac-1 instructions is negative: -2\n"},
        {"a word in a Mac-1 instruction", "0\n1\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 x\n0\n" + zero_registers,
         "Unable to read one of the Mac-1 instructions from MIC1.Dn file\n"},
        {"dashes where the data count belongs", "0\n0\n---\n0\n" + zero_registers,
         "Unable to read count of data items from MIC1.Dn file\n"},
        {"too many data items", "0\n0\n22\n" + repeated("1\n", 22) + zero_registers, "Count of data items too large: 22\n"},
        {"negative count of data items", "0\n0\n-3\n" + zero_registers, "Count of data items is negative: -3\n"},
        {"a minus without digits among the data", "0\n0\n2\n5 - 3\n" + zero_registers,
         "Unable to read one of the data items from MIC1.Dn file\n"},
        {"no registers", registers_missing, "Unable to read one of the register values from MIC1.Dn file\n"},
        {"registers heading without newline", registers_missing + "Registers 0 to 15",
         "Unable to read one of the register values from MIC1.Dn file\n"},
        {"dashes where the registers begin", registers_missing + "----\n" + zero_registers,
         "Unable to read one of the register values from MIC1.Dn file\n"},
        {"fifteen registers", registers_missing + "Registers\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
         "Unable to read one of the register values from MIC1.Dn file\n"},
        {"Ctrl-Z ends the file", replaced(example, "1 -1\n0", "1 -1\n\x1a" "0"),
         "Unable to read one of the register values from MIC1.Dn file\n"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With these keys an accepted file runs on to status 0, as the tests further down show, so
        // a fault that goes unnoticed fails the status check.
        FileRun run = run_file(c.file, "F4 | F3");
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(run.result.out, "\a");
        EXPECT_EQ(run.result.err, c.message);
        // A refused file must not leave a log behind.
        EXPECT_FALSE(run.log_exists);
    }
}

// The reader takes at most 128 MB of a file: a 1 GB sparse file once kept
// it reading for seconds, and a line past 2^31 bytes overflowed its column.
// What stands after the last register is never read, however large.
TEST_F(Reader, StopsAtOneHundredAndTwentyEightMegabytes) {
    // 134217728 bytes. The third case has bound - size - 1 signs, a newline and the example, which
    // is exactly this many bytes, so the bound itself is still accepted.
    const size_t bound = 128u << 20;
    const std::string past_bound = "MIC1.Dn file too large: more than 128 MB\n";
    // The messages point into past_bound, which therefore has to outlive this array. A line of '#'
    // starts with neither a digit nor a minus and so counts as a comment, which lets it pad a file
    // to any length.
    struct {
        const char* name;
        std::string text;
        // 0 leaves the file as long as its text.
        off_t size;           // the file made this long, sparse
        const char* message;  // nullptr: it loads
    } cases[] = {
        {"a line longer than 2^31 bytes", "", (off_t(1) << 31) + 4096, past_bound.c_str()},
        {"comments past the bound", std::string(bound, '#') + "\n" + example, 0, past_bound.c_str()},
        {"the program within the bound", std::string(bound - example.size() - 1, '#') + "\n" + example, 0, nullptr},
        {"a sparse gigabyte after the registers", example, off_t(1) << 30, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir();
        write_file(dir + "/MIC1.D1", c.text);
        c.text.clear();
        if (c.size) {
            // Lengthening a file this way adds zero bytes without writing them out. If it fails
            // the test stops, because the short file would check something else.
            ASSERT_EQ(truncate((dir + "/MIC1.D1").c_str(), c.size), 0);
        }
        RunResult result = run_mic1_in(dir, "F3");
        // Done before the checks, so the big file is gone even when one of them fails; the log has
        // already been taken into result.
        unlink((dir + "/MIC1.D1").c_str());
        EXPECT_EQ(result.status, c.message ? 1 : 0);
        EXPECT_EQ(result.err, c.message ? c.message : "Program interrupted using F3\n");
        if (!c.message) {
            EXPECT_EQ(result.log, start_log(true, {5, -7}, {0, 0, 0, 0, 0, 0, 1, -1}));
        }
    }
}

// The count sets how many cycles run: the limits load in full, and a count
// keeps the low 16 bits of its value like every other integer.
TEST_F(Reader, CountOfMicroinstructionsIsHowManyRun) {
    // 65537 is 65536 + 1, so its low 16 bits ask for one row, and one row is all that file
    // supplies.
    struct {
        const char* count;
        int rows, cycles;
    } cases[] = {{"0", 0, 0}, {"1", 1, 1}, {"120", 120, 120}, {"65537", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        FileRun run = run_file(std::string(c.count) + "\n" + repeated(zero_row, c.rows) + "0\n0\n" + zero_registers,
                               "F4 | F3");
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.err, "");
        std::vector<std::string> cycles = log_cycles(run.result.log);
        // Stops here on a mismatch, because the lines below look into the last cycle.
        ASSERT_EQ(int(cycles.size()), c.cycles);
        // With a count of 0 there is no last cycle, and back() on an empty vector is undefined.
        if (c.cycles) {
            // Microinstructions are numbered from 0, so a count of 120 ends with number 119.
            std::string last_fetch = "Subcycle 1: Fetch microinstruction " + std::to_string(c.cycles - 1) + "\n\n";
            // rfind with position 0 can match only at the start, so this asks whether the cycle
            // begins with that text.
            EXPECT_EQ(cycles.back().rfind(last_fetch, 0), 0u);
        }
    }
}

// Each entry of a row keeps the low 8 bits of its integer, with no check.
TEST_F(Reader, MicroinstructionEntriesKeepTheirLowEightBits) {
    // Entry 0 is -1 and becomes 255, entry 7 stays 2, entry 9 is 257 and becomes 1, and entry 11
    // is 256 and becomes 0. The log lines below show that a value other than 0 or 1 is kept as it
    // is and acts as set.
    std::string row = "-1 0 0 0 0 0 0 2 0 257 0 256 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    FileRun run = run_file("1\n" + row + "0\n0\n" + zero_registers, "F4 | F3");
    ASSERT_EQ(run.result.status, 0);
    std::vector<std::string> cycles = log_cycles(run.result.log);
    ASSERT_EQ(cycles.size(), 1u);
    const char* lines[] = {
        "   AMUX field = 255  (AMUX will select MBR register)\n",
        "   MBR field = 2  (will load the MBR)\n",
        "   MAR field = 0  (will not load the MAR)\n",
        "   RD field = 1  (will assert READ signal)\n",
        "   ENC field = 0  (will not load a register from C bus)\n",
    };
    for (const char* line : lines) EXPECT_NE(cycles[0].find(line), std::string::npos) << line;
}

// Mac-1 words are never dumped; a microprogram reads them into MBR.
TEST_F(Reader, MacOneWordsFollowTheDoublingFormula) {
    // Starting from 0, each integer is added to twice the word so far, and the low 16 bits are
    // kept. A final "1 2" gives 1 * 2 + 2 = 4, and a leading 2 is doubled fifteen times to 65536,
    // which leaves 0. Entries are thus not limited to 0 and 1.
    struct {
        const char* integers;
        int word;
    } words[] = {
        {"0 0 0 0 0 0 0 0 0 0 0 1 0 1 0 0", 20},
        {"1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", -32768},
        {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", -1},
        {"0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 2", 4},
        {"2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", 0},
        {"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -1", -1},
        {"0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 65539", 3},
    };
    // A new word needs two microinstructions, one Mac-1 instruction and a register holding its
    // address, so the 16 registers are the first limit to be met.
    const int count = int(std::size(words));
    std::string rows, mac1;
    for (int i = 0; i < count; ++i) {
        // Two rows read one word: the first loads MAR with the address from register i and starts
        // the read, the second keeps RD on so that the read completes.
        rows += micro_row({.mar = 1, .rd = 1, .b = i}) + micro_row({.rd = 1});
        mac1 += std::string(words[i].integers) + "\n";
    }
    std::string registers;
    // Register i holds i, which makes it the address of Mac-1 word i, as the Mac-1 program is
    // loaded from memory word 0 on.
    for (int i = 0; i < 16; ++i) registers += std::to_string(i) + " ";
    FileRun run = run_file(program_file(rows, 2 * count, mac1, count, "", 0, registers), "F4 | F3");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::vector<std::string> cycles = log_cycles(run.result.log);
    // The loop below indexes up to the last cycle, so a wrong number of cycles has to stop the
    // test first.
    ASSERT_EQ(int(cycles.size()), 2 * count);
    // The value arrives in the second cycle of each pair: for i = 3, cycle 7 must report 4 read
    // from location 3.
    for (int i = 0; i < count; ++i)
        EXPECT_NE(cycles[2 * i + 1].find("   " + std::to_string(words[i].word) +
                                         " read into MBR register from memory location " + std::to_string(i) + "\n"),
                  std::string::npos)
            << words[i].integers;
}

}  // namespace
