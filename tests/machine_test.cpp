// SPDX-License-Identifier: MIT
// The datapath, seen through whole runs and their detailed trace log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

// Adds nothing to BoundedRuns; it gives the tests below a common name.
class Datapath : public BoundedRuns {};

// A row by its fields, with some entries then given other integers.
std::string with_entries(const MicroRow& fields, const std::vector<std::pair<int, int>>& entries) {
    // Reads the row's text back as 32 integers, so that entries can then hold values other than 0
    // and 1. An entry still counts at its place's weight: entry 12 is the top bit of the C field,
    // weight 8, so a 2 there makes the field 16.
    std::istringstream in(micro_row(fields));
    int entry[32];
    for (int& e : entry) in >> e;
    // The replacements are applied after the named fields and in list order, so a later one wins.
    // The index is used unchecked and must lie in 0 to 31.
    for (const auto& [index, value] : entries) entry[index] = value;
    std::string text;
    for (int i = 0; i < 32; ++i) text += std::to_string(entry[i]) + (i == 31 ? "\n" : " ");
    return text;
}

// The same rows with a one-word Mac-1 program, so the short log is written
// and only the execution checks the fields.
std::string with_mac1_program(const std::vector<std::string>& rows, const std::string& registers) {
    // The rows are joined without separators, so each string must bring its own line end, as those
    // from with_entries do.
    std::string text;
    for (const std::string& row : rows) text += row;
    return program_file(text, int(rows.size()), mac1_row(1), 1, "", 0, registers);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// The size test must come first: without it the unsigned subtraction would wrap for a text shorter
// than the ending.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The end lines of a log.
std::string end_dump(const std::string& log) {
    // A log without this section gives an empty string, so a search in it fails instead of
    // matching a similar line from an earlier cycle.
    size_t at = log.find("At the end we have:\n");
    return at == std::string::npos ? "" : log.substr(at);
}

// Counts reads and writes together, which lets a caller demand exactly one memory line, or none,
// whichever kind it is.
int memory_lines(const std::string& text) {
    int count = 0;
    for (const char* kind : {" read into MBR register ", " written to memory location "})
        for (size_t at = text.find(kind); at != std::string::npos; at = text.find(kind, at + 1)) ++count;
    return count;
}

// The key script is the same for all runs here, so the tests differ only in the program file they
// pass in.
RunResult run_to_end(const std::string& file) { return run_mic1(file, "F4 | F3"); }

// Values are 16-bit two's complement: 32767 + 1 wraps to -32768, and -1 + -32768 wraps to 32767.
// The right shift copies the sign bit, so -2 becomes -1 and -32768 becomes -16384.
TEST_F(Datapath, AluShifterAndFlags) {
    struct {
        const char* name;
        MicroRow row;
        int r1, r2;
        // alu_out is the value before the shifter and c_bus the one after it, while z and n follow
        // alu_out. Shifting 16384 left puts -32768 on the C bus with N still 0; shifting 1 right
        // puts 0 there with Z still 0.
        int alu_out, c_bus, z, n;
    } cases[] = {
        {"add wraps", {.alu = 0, .b = 2, .a = 1}, 32767, 1, -32768, -32768, 0, 1},
        {"add of negatives", {.alu = 0, .b = 2, .a = 1}, -1, -32768, 32767, 32767, 0, 0},
        {"and", {.alu = 1, .b = 2, .a = 1}, 12, 10, 8, 8, 0, 0},
        {"pass left", {.alu = 2, .a = 1}, -5, 9, -5, -5, 0, 1},
        {"not", {.alu = 3, .a = 1}, 0, 0, -1, -1, 0, 1},
        {"right shift of -1", {.alu = 2, .sh = 1, .a = 1}, -1, 0, -1, -1, 0, 1},
        {"right shift of -2", {.alu = 2, .sh = 1, .a = 1}, -2, 0, -2, -1, 0, 1},
        {"right shift of 1: flags from the ALU", {.alu = 2, .sh = 1, .a = 1}, 1, 0, 1, 0, 0, 0},
        {"right shift keeps the sign", {.alu = 2, .sh = 1, .a = 1}, -32768, 0, -32768, -16384, 0, 1},
        {"left shift of 16384", {.alu = 2, .sh = 2, .a = 1}, 16384, 0, 16384, -32768, 0, 0},
        {"left shift of -32768: N from the ALU", {.alu = 2, .sh = 2, .a = 1}, -32768, 0, -32768, 0, 0, 1},
        {"left shift of -1", {.alu = 2, .sh = 2, .a = 1}, -1, 0, -1, -2, 0, 1},
        {"ALU output 0 gives Z whatever the shift", {.alu = 1, .sh = 2, .b = 2, .a = 1}, 5, 10, 0, 0, 1, 0},
    };
    // Each case is taken by copy because its row is completed in the loop: ENC and C = 3 store the
    // result in register 3, where the load line and the end dump can both show it.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.row.enc = 1;
        c.row.c = 3;
        RunResult run = run_to_end(micro_program({micro_row(c.row)}, registers_with({{1, c.r1}, {2, c.r2}})));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> cycles = log_cycles(run.log);
        // The program has one row and no jump, so MPC moves to 1, past the end, after a single
        // cycle.
        ASSERT_EQ(cycles.size(), 1u);
        std::string alu = std::to_string(c.alu_out), c_bus = std::to_string(c.c_bus);
        // Both lines are matched as one string with the blank line after them, so their order and
        // adjacency are checked too.
        EXPECT_TRUE(has(cycles[0], "   ALU output = " + alu + "\n   C Bus (shifter output) = " + c_bus + "\n\n"))
            << cycles[0];
        EXPECT_TRUE(has(cycles[0], "   Load register 3 with " + c_bus + "\n   Z (zero flag) = " + std::to_string(c.z) +
                                       "\n   N (negative flag) = " + std::to_string(c.n) + "\n"))
            << cycles[0];
        EXPECT_TRUE(has(end_dump(run.log), "   Reg[3] = " + c_bus + "\n"));
    }
}

// The AMUX passes MBR as it stood at the end of the previous cycle.
TEST_F(Datapath, AmuxTakesMbr) {
    // The first row passes register 1 through the ALU into MBR. The second adds register 2 to the
    // AMUX output, so 77 + 1 = 78 ends up in register 4.
    RunResult run = run_to_end(micro_program(
        {micro_row({.alu = 2, .mbr = 1, .a = 1}), micro_row({.amux = 1, .alu = 0, .enc = 1, .c = 4, .b = 2, .a = 1})},
        registers_with({{1, 77}, {2, 1}})));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> cycles = log_cycles(run.log);
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_TRUE(has(cycles[0], "   Load MBR with 77\n"));
    EXPECT_TRUE(has(cycles[1], "   Left ALU input = 77\n   ALU output = 78\n"));
    EXPECT_TRUE(has(end_dump(run.log), "   Reg[4] = 78\n"));
}

// Only bits 0 to 11 reach MAR: 4097 is 4096 + 1 and leaves 1, -1 has all bits set and leaves 4095,
// and -32768 has only the top bit set and leaves 0.
TEST_F(Datapath, MarTakesTheLowTwelveBitsOfTheBLatch) {
    struct {
        int b_latch, mar;
    } cases[] = {{4097, 1}, {-1, 4095}, {4095, 4095}, {-32768, 0}, {40, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b_latch);
        // With the ALU field left at 0 the row adds register 0, which holds 0, to the B latch. The
        // ALU output therefore shows the full value beside the shortened one in MAR.
        RunResult run = run_to_end(micro_program({micro_row({.mar = 1, .b = 5})}, registers_with({{5, c.b_latch}})));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.log, "   Left ALU input = 0\n   Load MAR register with " + std::to_string(c.mar) +
                                     "\n   ALU output = " + std::to_string(c.b_latch) + "\n"))
            << run.log;
    }
}

// COND 1 jumps on N, COND 2 on Z, COND 3 unconditionally, and COND 0 ignores ADDR. Register 1 is
// passed through the ALU to set the flags. With -32768 shifted left the C bus is 0, yet COND 1
// still jumps, because N comes from the ALU output.
TEST_F(Datapath, Branches) {
    struct {
        const char* name;
        std::string row;
        int r1;
        const char* lines;
    } cases[] = {
        {"COND 0", micro_row({.cond = 0, .alu = 2, .a = 1, .addr = 5}), 0,
         "   No jump in the microinstructions\n   MPC changed to 1\n"},
        {"COND 1 with N = 0", micro_row({.cond = 1, .alu = 2, .a = 1, .addr = 5}), 0,
         "   No jump in the microinstructions\n   MPC changed to 1\n"},
        {"COND 1 with N = 1", micro_row({.cond = 1, .alu = 2, .a = 1, .addr = 5}), -1,
         "   Jump to microinstruction # 5\n   MPC changed to 5\n"},
        {"COND 1 takes N from the ALU", micro_row({.cond = 1, .alu = 2, .sh = 2, .a = 1, .addr = 5}), -32768,
         "   Jump to microinstruction # 5\n   MPC changed to 5\n"},
        {"COND 2 with Z = 1", micro_row({.cond = 2, .alu = 2, .a = 1, .addr = 9}), 0,
         "   Jump to microinstruction # 9\n   MPC changed to 9\n"},
        {"COND 2 with Z = 0", micro_row({.cond = 2, .alu = 2, .a = 1, .addr = 9}), 3,
         "   No jump in the microinstructions\n   MPC changed to 1\n"},
        {"COND 3 to the next address is still a jump", micro_row({.cond = 3, .addr = 1}), 0,
         "   Jump to microinstruction # 1\n   MPC changed to 1\n"},
        {"COND 3 to 255", micro_row({.cond = 3, .addr = 255}), 0,
         "   Jump to microinstruction # 255\n   MPC changed to 255\n"},
        // Entries above 1 add their whole value at their weight: eight
        // 255s make 65025, whose low 8 bits are 1.
        {"ADDR of entries above 1", with_entries({.cond = 3}, {{24, 255}, {25, 255}, {26, 255}, {27, 255}, {28, 255}, {29, 255}, {30, 255}, {31, 255}}), 0,
         "   ADDR field = 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = run_to_end(micro_program({c.row}, registers_with({{1, c.r1}})));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> cycles = log_cycles(run.log);
        // Whether a case jumps or falls through, the next address lies outside the one-row
        // program, so exactly one cycle is logged.
        ASSERT_EQ(cycles.size(), 1u);
        EXPECT_TRUE(has(cycles[0], c.lines)) << cycles[0];
    }
}

TEST_F(Datapath, RunEndsWhenMpcLeavesTheMicroprogram) {
    // A jump beyond the rows ends the run: no fetch from there.
    std::vector<std::string> rows(10, micro_row({.alu = 3, .enc = 1, .c = 1}));
    // Rows 1 to 9 would each set register 1 to NOT 0 = -1. The 0 in the end dump below shows that
    // none of them ran after the jump to 200.
    rows[0] = micro_row({.cond = 3, .addr = 200});
    RunResult run = run_to_end(micro_program(rows, registers_with({})));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> cycles = log_cycles(run.log);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_TRUE(ends_with(cycles[0], "   Jump to microinstruction # 200\n   MPC changed to 200\n\n"));
    EXPECT_TRUE(has(end_dump(run.log), "   Reg[1] = 0\n"));

    // A loop back to 0 while the count is negative, then past the last row.
    run = run_to_end(micro_program({micro_row({.cond = 1, .alu = 0, .enc = 1, .c = 1, .b = 2, .a = 1, .addr = 0})},
                                   registers_with({{1, -2}, {2, 1}})));
    ASSERT_EQ(run.status, 0) << run.err;
    cycles = log_cycles(run.log);
    // The count goes from -2 to -1 in the first cycle, where N = 1 jumps back to row 0, and from
    // -1 to 0 in the second, where N = 0 lets MPC move on to 1 and the run ends.
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_TRUE(ends_with(cycles[0], "   N (negative flag) = 1\n   Jump to microinstruction # 0\n   MPC changed to 0\n\n"));
    EXPECT_TRUE(ends_with(cycles[1], "   Z (zero flag) = 1\n   N (negative flag) = 0\n"
                                     "   No jump in the microinstructions\n   MPC changed to 1\n\n"));
}

// A register written in subcycle 4 reaches the latches from the next cycle.
TEST_F(Datapath, RegisterWriteShowsFromTheNextCycle) {
    // The first row stores 5 + 3 = 8 in register 1 after its buses have already shown 5 and 3. The
    // second puts register 1 on both buses and must see 8 on each.
    RunResult run = run_to_end(micro_program(
        {micro_row({.alu = 0, .enc = 1, .c = 1, .b = 2, .a = 1}), micro_row({.alu = 2, .b = 1, .a = 1})},
        registers_with({{1, 5}, {2, 3}})));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> cycles = log_cycles(run.log);
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_TRUE(has(cycles[0], "   A Bus value = 5\n   B Bus value = 3\n\n"));
    EXPECT_TRUE(has(cycles[0], "   Load register 1 with 8\n"));
    EXPECT_TRUE(has(cycles[1], "   A Bus value = 8\n   B Bus value = 8\n\n"));
}

// The memory line of each cycle, "" for none; then lines the log must hold.
TEST_F(Datapath, MemoryAccessTakesTwoCycles) {
    // An access completes in the second of two consecutive cycles that ask for it. A cycle without
    // RD in between drops the read, so a later RD starts again. With RD in four cycles running,
    // the second and the fourth complete.
    const std::string read_line = "   -7 read into MBR register from memory location 21\n";
    struct {
        const char* name;
        std::vector<std::string> rows;
        std::string registers;
        // Data words are placed from address 20 upward: in "5 -7" the -7 is word 21, and in "0 0
        // 5" the 5 is word 22. Twenty-one values thus reach word 40.
        std::string data;
        int data_count;
        // One entry for each cycle, so the list's length is also the number of cycles the run must
        // take.
        std::vector<std::string> events;
        std::vector<std::string> log_has;
    } cases[] = {
        {"read",
         {micro_row({.mar = 1, .rd = 1, .b = 1}), micro_row({.rd = 1}), micro_row({.amux = 1, .alu = 2, .enc = 1, .c = 3})},
         registers_with({{1, 21}}), "5 -7", 2, {"", read_line, ""},
         {"   Left ALU input = -7\n", "   Reg[3] = -7\n"}},
        {"a read not continued is abandoned",
         {micro_row({.mar = 1, .rd = 1, .b = 1}), micro_row({}), micro_row({.rd = 1}), micro_row({.rd = 1})},
         registers_with({{1, 21}}), "5 -7", 2, {"", "", "", read_line}, {}},
        {"RD three times: the third starts a new read",
         {micro_row({.mar = 1, .rd = 1, .b = 1}), micro_row({.rd = 1}), micro_row({.rd = 1}), micro_row({.rd = 1})},
         registers_with({{1, 21}}), "5 -7", 2, {"", read_line, "", read_line}, {}},
        {"write",
         {micro_row({.alu = 2, .mbr = 1, .mar = 1, .wr = 1, .b = 1, .a = 2}), micro_row({.wr = 1})},
         registers_with({{1, 25}, {2, 99}}), "", 0, {"", "   99 written to memory location 25\n"},
         {"   Memory[25] = 99\n"}},
        {"read and write together: the word read is written back",
         {micro_row({.mar = 1, .rd = 1, .wr = 1, .b = 1}), micro_row({.rd = 1, .wr = 1})},
         registers_with({{1, 22}}), "0 0 5", 3, {"", "   5 written to memory location 22\n"},
         {"   Memory[22] = 5\n"}},
        {"MAR may load for an access of the other kind",
         {micro_row({.mar = 1, .rd = 1, .b = 1}), micro_row({.alu = 2, .mbr = 1, .mar = 1, .wr = 1, .b = 2, .a = 3}),
          micro_row({.wr = 1})},
         registers_with({{1, 21}, {2, 30}, {3, -1}}), "5 -7", 2, {"", "", "   -1 written to memory location 30\n"},
         {"   Memory[30] = -1\n", "   Memory[21] = -7\n"}},
        {"word 40 is the last",
         {micro_row({.mar = 1, .rd = 1, .b = 1}), micro_row({.rd = 1})}, registers_with({{1, 40}}),
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -32768", 21,
         {"", "   -32768 read into MBR register from memory location 40\n"}, {}},
        {"a read outside memory that is abandoned is no fault",
         {micro_row({.mar = 1, .rd = 1, .b = 1}), micro_row({})}, registers_with({{1, 41}}), "", 0, {"", ""}, {}},
        {"C field above 15 without ENC",
         {with_entries({.alu = 2}, {{12, 2}})}, registers_with({}), "", 0, {""}, {"   C field = 16\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = run_to_end(micro_program(c.rows, c.registers, c.data, c.data_count));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> cycles = log_cycles(run.log);
        ASSERT_EQ(cycles.size(), c.events.size());
        for (size_t i = 0; i < cycles.size(); ++i) {
            SCOPED_TRACE(i);
            // Counting the lines in each cycle catches an access that completes too early, too
            // late or twice, which a search of the whole log would miss.
            EXPECT_EQ(memory_lines(cycles[i]), c.events[i].empty() ? 0 : 1) << cycles[i];
            // the memory line is the cycle's last
            if (!c.events[i].empty()) {
                // The added line end is the blank line that closes a cycle.
                EXPECT_TRUE(ends_with(cycles[i], c.events[i] + "\n")) << cycles[i];
            }
        }
        // These lines may come from the end dump, such as Memory[25], or from the last cycle, such
        // as the left ALU input. A match in an earlier cycle alone does not count.
        for (const std::string& line : c.log_has) EXPECT_TRUE(has(end_dump(run.log), line) || has(cycles.back(), line)) << line;
    }
}

// The rows with odd entries rely on the entry weights. ALU entries 2, 2 make 2 * 2 + 2 = 6, and SH
// entries 1, 1 make 3. COND entries 255, 255 make 510 + 255 = 765, whose low 8 bits are 253.
TEST_F(Datapath, FaultsEndTheRunWithTheirMessage) {
    // Word 21 is inside memory, so the cases that use this register setting cannot fail on the
    // address instead of the fault they are about.
    const std::string read21 = registers_with({{1, 21}});
    // The first cycle of a read; the row that follows it either breaks the access or, with RD
    // alone, completes it.
    const MicroRow start_read = {.mar = 1, .rd = 1, .b = 1};
    struct {
        const char* name;
        std::string file;
        const char* message;
        // Shows how far the faulty cycle got. A MAR fault stops after the bus values; an MBR, C
        // field or memory fault stops after the shifter output; an illegal A or B field stops
        // right after the fetch. Programs with a Mac-1 part write the short log, which ends at the
        // fetch line whatever the fault.
        const char* log_ends;  // where the trace log stops
    } cases[] = {
        {"MAR loaded in the middle of a read",
         micro_program({micro_row(start_read), micro_row({.mar = 1, .rd = 1, .b = 1})}, read21),
         "Cannot change mar in middle of read or write\n", "   A Bus value = 0\n   B Bus value = 21\n\n"},
        {"MAR loaded in the middle of a write",
         micro_program({micro_row({.mar = 1, .wr = 1, .b = 1}), micro_row({.mar = 1, .wr = 1})}, read21),
         "Cannot change mar in middle of read or write\n", "   A Bus value = 0\n   B Bus value = 0\n\n"},
        {"MBR loaded in the middle of a write",
         micro_program({micro_row({.mbr = 1, .mar = 1, .wr = 1, .b = 1}), micro_row({.mbr = 1, .wr = 1})}, read21),
         "Cannot change mbr in middle of read or write\n", "   C Bus (shifter output) = 0\n\n"},
        {"MBR loaded in the middle of a read",
         micro_program({micro_row(start_read), micro_row({.mbr = 1, .rd = 1})}, read21),
         "Cannot change mbr in middle of read or write\n", "   C Bus (shifter output) = 0\n\n"},
        // Subcycle 3 tests MAR, then ALU, then SH.
        {"MAR fault before ALU and SH",
         with_mac1_program({micro_row(start_read), with_entries({.mar = 1, .rd = 1}, {{3, 2}, {4, 2}, {5, 1}, {6, 1}})},
                           read21),
         "Cannot change mar in middle of read or write\n", "Subcycle 1: Fetch microinstruction 1\n\n"},
        {"ALU fault before SH", with_mac1_program({with_entries({}, {{3, 2}, {4, 2}, {5, 1}, {6, 1}})}, read21),
         "Illegal value for ALU field: 6\n", "Subcycle 1: Fetch microinstruction 0\n\n"},
        {"SH 3", with_mac1_program({micro_row({.sh = 3})}, read21), "Illegal value for SH field: 3\n",
         "Subcycle 1: Fetch microinstruction 0\n\n"},
        {"SH entries 0, 5", with_mac1_program({with_entries({}, {{6, 5}})}, read21), "Illegal value for SH field: 5\n",
         "Subcycle 1: Fetch microinstruction 0\n\n"},
        {"COND entries 2, 0", with_mac1_program({with_entries({}, {{1, 2}})}, read21),
         "Illegal value in COND field: 4\n", "Subcycle 1: Fetch microinstruction 0\n\n"},
        {"COND entries 1, 2", with_mac1_program({with_entries({}, {{1, 1}, {2, 2}})}, read21),
         "Illegal value in COND field: 4\n", "Subcycle 1: Fetch microinstruction 0\n\n"},
        {"COND keeps the low 8 bits", with_mac1_program({with_entries({}, {{1, 255}, {2, 255}})}, read21),
         "Illegal value in COND field: 253\n", "Subcycle 1: Fetch microinstruction 0\n\n"},
        // Register numbers beyond the register file.
        {"A field 16", micro_program({with_entries({}, {{20, 2}})}, read21), "Illegal value of A field: 16\n",
         "Subcycle 1: Fetch microinstruction 0\n\n"},
        {"B field 255", micro_program({with_entries({}, {{19, 255}})}, read21), "Illegal value of B field: 255\n",
         "Subcycle 1: Fetch microinstruction 0\n\n"},
        {"A is tested before B", micro_program({with_entries({}, {{16, 3}, {23, 17}})}, read21),
         "Illegal value of A field: 17\n", "Subcycle 1: Fetch microinstruction 0\n\n"},
        {"C field 16 with ENC", micro_program({with_entries({.enc = 1}, {{12, 2}})}, read21),
         "Illegal value of C field: 16\n", "   C Bus (shifter output) = 0\n\n"},
        {"C field 16 with ENC, Mac-1 program", with_mac1_program({with_entries({.enc = 1}, {{12, 2}})}, read21),
         "Illegal value of C field: 16\n", "Subcycle 1: Fetch microinstruction 0\n\n"},
        // A read or write that completes outside the 41 words.
        {"read from 41", micro_program({micro_row(start_read), micro_row({.rd = 1})}, registers_with({{1, 41}})),
         "Memory address 41 is outside memory 0 to 40\n", "   C Bus (shifter output) = 0\n\n"},
        {"write to 4095",
         with_mac1_program({micro_row({.mar = 1, .wr = 1, .b = 1}), micro_row({.wr = 1})}, registers_with({{1, -1}})),
         "Memory address 4095 is outside memory 0 to 40\n", "Subcycle 1: Fetch microinstruction 1\n\n"},
    };
    // Where a row holds several faults, the single message shows which test comes first: MAR
    // before ALU, ALU before SH, and A before B.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = run_to_end(c.file);
        EXPECT_EQ(run.status, 1);
        // Standard output must hold the bell character and nothing else; the message goes to
        // standard error and is compared whole.
        EXPECT_EQ(run.out, "\a");
        EXPECT_EQ(run.err, c.message);
        // On failure only the last 300 characters of the log are shown; the size test keeps the
        // unsigned subtraction from wrapping on a shorter one.
        EXPECT_TRUE(ends_with(run.log, c.log_ends)) << run.log.substr(run.log.size() > 300 ? run.log.size() - 300 : 0);
    }
}

}  // namespace
