// SPDX-License-Identifier: MIT
// What each report shows: the boxes in light red at each pause, the program
// kind at the start, "End of Program" at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "screen/graphics.h"
#include "tests/test_support.h"

namespace {

// Runs the simulator with scripted keys and, at each wait, compares pixels of the frame with the
// values and colours a report should leave there. A test builds a program text, run_looking stores
// it as MIC1.D1 in a fresh folder and runs it, and a lambda is called with the number of each
// wait. Inside the lambda, check_boxes goes through the table of boxes and returns a text of
// mismatches, so a failed comparison with "" names the boxes. The lambdas also copy the wait
// number out, and the tests compare it after the run, since checks inside a wait that never came
// would otherwise pass unnoticed.
struct Box {
    std::string name;
    int x, y, w;  // w 0: the ALU shape
};

// Memory boxes cover addresses 20 to 40 and, like the registers, stand 13 pixels apart: M25 is at
// y = 13 * 5 + 40 = 105.
std::vector<Box> all_boxes() {
    std::vector<Box> boxes;
    for (int a = 20; a <= 40; ++a) boxes.push_back({"M" + std::to_string(a), 21, 13 * (a - 20) + 40, 71});
    for (int r = 0; r < 16; ++r) boxes.push_back({"R" + std::to_string(r), 291, 13 * r + 40, 71});
    // The zeros given for the ALU are not a position: a width of 0 sends it to the alu_ functions,
    // which know their own place.
    const Box fixed[] = {{"A", 395, 210, 71},   {"B", 501, 210, 71},   {"AMUX", 395, 315, 71},
                         {"SH", 448, 430, 71},  {"MAR", 161, 267, 71}, {"MBR", 161, 293, 71},
                         {"N", 551, 357, 50},   {"Z", 551, 382, 50},   {"SUB", 563, 66, 50},
                         {"MPC", 563, 105, 50}, {"ALU", 0, 0, 0}};
    for (const Box& b : fixed) boxes.push_back(b);
    return boxes;
}

using Shown = std::vector<std::pair<std::string, int>>;

bool shows(const Box& b, int colour, int value) {
    return b.w ? box_shows(b.x, b.y, b.w, colour, value) : alu_shows(colour, value);
}

// Besides a colour this can give -1 for a box without text and -2 for mixed colours; neither
// equals BLACK, so check_boxes reports both.
int text_colour(const Box& b) { return b.w ? box_text_colour(b.x, b.y, b.w) : alu_text_colour(); }

// Exactly the boxes of `lit` stand in light red, with their values; all
// others have black text. `at_rest` are boxes expected in black with a value.
// Returns what is wrong, "" when nothing.
std::string check_boxes(const Shown& lit, const Shown& at_rest = {}) {
    std::string problems;
    for (const Box& b : all_boxes()) {
        const std::pair<std::string, int>* want = nullptr;
        // The match is by name, so the order of `lit` does not matter, but names must be spelled
        // as in all_boxes.
        for (const auto& l : lit)
            if (l.first == b.name) want = &l;
        if (want) {
            if (!shows(b, LIGHTRED, want->second))
                problems += b.name + " not lit with " + std::to_string(want->second) + " (text colour " +
                            std::to_string(text_colour(b)) + "); ";
        } else if (text_colour(b) != BLACK) {
            // A box that is not expected to be lit must still hold black text; its value is
            // compared only if `at_rest` lists it.
            problems += b.name + " text colour " + std::to_string(text_colour(b)) + "; ";
        }
    }
    for (const auto& [name, value] : at_rest)
        for (const Box& b : all_boxes())
            if (b.name == name && !shows(b, BLACK, value)) problems += name + " not at rest with " + std::to_string(value) + "; ";
    return problems;
}

// One cycle of each kind, in a row: what subcycles 2, 3 and 4 light up
// (the subcycle box comes on top).
struct Cycle {
    const char* kind;
    // What each pause adds to the SUB box, which with_subcycle puts in; subcycle 1 has no list
    // because it lights SUB alone.
    Shown s2, s3, s4;
};

// Registers 1 = 25 (an address), 2 = 7, 3 = -5; memory word 25 = 99.
std::string cycle_program() {
    // The rows depend on each other through MAR, MBR and R4, so their order matters. The 99 is the
    // sixth data word and lands at address 25, the address that register 1 supplies to MAR in the
    // second row.
    return micro_program(
        {
            micro_row({.alu = 2, .a = 2}),                               // plain
            micro_row({.alu = 2, .mar = 1, .b = 1, .a = 2}),             // MAR := 25
            micro_row({.alu = 0, .enc = 1, .c = 4, .b = 3, .a = 2}),     // R4 := 7 + -5
            micro_row({.alu = 2, .mbr = 1, .a = 2}),                     // MBR := 7
            micro_row({.alu = 3, .sh = 1, .rd = 1, .a = 2}),             // read starts; NOT 7 >> 1
            micro_row({.alu = 2, .rd = 1}),                              // read completes
            micro_row({.amux = 1, .alu = 0, .mbr = 1, .wr = 1, .b = 3}), // MBR := 99 + -5, write starts
            micro_row({.alu = 2, .wr = 1, .a = 1}),                      // write completes
            micro_row({.alu = 2, .rd = 1, .wr = 1, .a = 2}),             // read and write start
            micro_row({.alu = 2, .rd = 1, .wr = 1, .a = 4}),             // both complete
        },
        registers_with({{1, 25}, {2, 7}, {3, -5}}), "0 0 0 0 0 99", 6);
}

// Entry i describes row i of cycle_program, so the two change together. No row jumps, hence the
// MPC in s4 is i + 1. Values carry over: the completed read brings 99 into MBR, the next row adds
// -5 and stores 94, and the completed write shows 94 in M25.
const std::vector<Cycle> cycles = {
    {"plain", {{"A", 7}, {"B", 0}}, {{"AMUX", 7}, {"ALU", 7}, {"SH", 7}}, {{"Z", 0}, {"N", 0}, {"MPC", 1}}},
    {"MAR load", {{"A", 7}, {"B", 25}}, {{"AMUX", 7}, {"MAR", 25}, {"ALU", 7}, {"SH", 7}},
     {{"Z", 0}, {"N", 0}, {"MPC", 2}}},
    {"register write", {{"A", 7}, {"B", -5}}, {{"AMUX", 7}, {"ALU", 2}, {"SH", 2}},
     {{"R4", 2}, {"Z", 0}, {"N", 0}, {"MPC", 3}}},
    {"MBR load", {{"A", 7}, {"B", 0}}, {{"AMUX", 7}, {"ALU", 7}, {"SH", 7}},
     {{"MBR", 7}, {"Z", 0}, {"N", 0}, {"MPC", 4}}},
    {"read start", {{"A", 7}, {"B", 0}}, {{"AMUX", 7}, {"ALU", -8}, {"SH", -4}}, {{"Z", 0}, {"N", 1}, {"MPC", 5}}},
    {"completed read", {{"A", 0}, {"B", 0}}, {{"AMUX", 0}, {"ALU", 0}, {"SH", 0}},
     {{"Z", 1}, {"N", 0}, {"MPC", 6}, {"MBR", 99}}},
    {"write start", {{"A", 0}, {"B", -5}}, {{"AMUX", 99}, {"ALU", 94}, {"SH", 94}},
     {{"MBR", 94}, {"Z", 0}, {"N", 0}, {"MPC", 7}}},
    {"completed write", {{"A", 25}, {"B", 0}}, {{"AMUX", 25}, {"ALU", 25}, {"SH", 25}},
     {{"Z", 0}, {"N", 0}, {"MPC", 8}, {"M25", 94}}},
    {"read and write start", {{"A", 7}, {"B", 0}}, {{"AMUX", 7}, {"ALU", 7}, {"SH", 7}},
     {{"Z", 0}, {"N", 0}, {"MPC", 9}}},
    {"read and write complete", {{"A", 2}, {"B", 0}}, {{"AMUX", 2}, {"ALU", 2}, {"SH", 2}},
     {{"Z", 0}, {"N", 0}, {"MPC", 10}, {"M25", 94}}},
};

// `lit` is taken by value, so the shared entries of `cycles` stay as they are.
Shown with_subcycle(int subcycle, Shown lit) {
    lit.insert(lit.begin(), {"SUB", subcycle});
    return lit;
}

// The bar separates the keys of successive waits: ("F1", 2, "F3") gives "F1|F1|F3".
std::string repeat(const char* key, int times, const char* last) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += std::string(key) + "|";
    return keys + last;
}

// Runs program with keys, calling look(n) at the n-th wait; returns the dir.
std::string run_looking(const std::string& program, const std::string& keys, const std::function<void(int)>& look,
                        RunResult* result = nullptr) {
    // `look` is called while the run's folder is the current one, so a test may rewrite MIC1.D1 by
    // its bare name.
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", program);
    RunResult r = run_mic1_watching(dir, keys.c_str(), look);
    if (result) *result = r;
    return dir;
}

TEST(SubcycleDisplay, EachSubcycleLightsExactlyItsBoxes) {
    int waits = 0;
    // Ten cycles give 40 pauses; with the start and the end that makes 42 waits, answered by 41
    // times F1 and one F3.
    const int pauses = 4 * int(cycles.size());
    RunResult r;
    run_looking(cycle_program(), repeat("F1", 1 + pauses, "F3"), [&](int n) {
        waits = n;
        if (n == 1) {
            SCOPED_TRACE("start");
            EXPECT_EQ(check_boxes({}, {{"SUB", 0}, {"MPC", 0}, {"MAR", 0}, {"MBR", 0}, {"M25", 99}, {"R1", 25}}), "");
            return;
        }
        if (n == 2 + pauses) {
            SCOPED_TRACE("end");
            // At the end only the subcycle box is still red; the boxes lit by the last cycle have
            // gone back to black with their values kept.
            EXPECT_EQ(check_boxes({{"SUB", 4}}, {{"MPC", 10}, {"M25", 94}, {"R4", 2}, {"MBR", 94}, {"MAR", 25}}),
                      "");
            EXPECT_TRUE(text_shows(121, 135, "End of Program", LIGHTRED));
            return;
        }
        // Wait 2 is subcycle 1 of row 0. Wait 13 gives 11 / 4 = 2 and 11 % 4 + 1 = 4, the last
        // pause of the register write.
        int row = (n - 2) / 4, subcycle = (n - 2) % 4 + 1;
        // Keeps an unexpected additional wait from indexing past the table; the count after the
        // run then fails instead.
        if (row >= int(cycles.size())) return;
        const Cycle& c = cycles[row];
        SCOPED_TRACE(std::string(c.kind) + ", subcycle " + std::to_string(subcycle));
        static const Shown none;
        const Shown& lit = subcycle == 1 ? none : subcycle == 2 ? c.s2 : subcycle == 3 ? c.s3 : c.s4;
        // Until subcycle 4 the MPC box shows the microinstruction at rest.
        Shown at_rest;
        // The row number serves as the MPC value because the program runs straight through. In
        // subcycle 4 the MPC box is lit and comes from s4.
        if (subcycle < 4) at_rest.push_back({"MPC", row});
        EXPECT_EQ(check_boxes(with_subcycle(subcycle, lit), at_rest), "");
    }, &r);
    EXPECT_EQ(waits, 2 + pauses);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(SubcycleDisplay, StepsOfACycleShowSubcycle4Only) {
    int waits = 0;
    // One wait per cycle: wait 1 is the start, waits 2 to 11 are rows 0 to 9, wait 12 is the end.
    run_looking(cycle_program(), repeat("F2", 1 + int(cycles.size()), "F3"), [&](int n) {
        waits = n;
        int row = n - 2;
        if (row < 0 || row >= int(cycles.size())) return;
        SCOPED_TRACE(cycles[row].kind);
        // Boxes of subcycles 2 and 3, such as A and AMUX, must be black again here although the
        // run did not pause at those reports.
        EXPECT_EQ(check_boxes(with_subcycle(4, cycles[row].s4)), "");
    });
    EXPECT_EQ(waits, 2 + int(cycles.size()));
}

TEST(SubcycleDisplay, AFreeRunLeavesOnlyTheSubcycleBoxLit) {
    int waits = 0;
    // F4 runs without a pause, so the second wait is already the end.
    run_looking(cycle_program(), "F4|F3", [&](int n) {
        waits = n;
        if (n == 2) {
            EXPECT_EQ(check_boxes({{"SUB", 4}}, {{"MPC", 10}, {"M25", 94}, {"R4", 2}, {"MBR", 94}, {"MAR", 25}, {"ALU", 2}}),
                      "");
        }
    });
    EXPECT_EQ(waits, 2);
}

std::string one_row_program(bool with_mac1) {
    // The Mac-1 count has to follow the presence of the row, since program_file writes counts as
    // given.
    return program_file(micro_row({.alu = 2}) + "\n", 1, with_mac1 ? mac1_row(1) : "", with_mac1 ? 1 : 0, "", 0,
                        registers_with({}));
}

const char* const F6_HELP = "F6 - next Mac1 instruction";

// The start screen: the kind of program, "is present", and the F6 help
// line only with a Mac-1 program.
void expect_start_screen(bool with_mac1) {
    EXPECT_TRUE(text_shows(121, 96, with_mac1 ? "A Mac1 program" : "A Mic1 program", LIGHTCYAN));
    EXPECT_TRUE(text_shows(121, 109, "is present", LIGHTCYAN));
    if (with_mac1) {
        EXPECT_TRUE(text_shows(3, 446, F6_HELP, LIGHTCYAN));
    } else {
        // Covers exactly the place of the help line, 26 characters of 8 pixels, so a leftover from
        // an earlier Mac-1 screen is found.
        EXPECT_TRUE(area_black(3, 446, 8 * int(strlen(F6_HELP)), 8));
    }
    EXPECT_TRUE(area_black(121, 135, 8 * 14, 8));  // no "End of Program"
    EXPECT_EQ(check_boxes({}, {{"SUB", 0}, {"MPC", 0}}), "");
}

TEST(SubcycleDisplay, StartScreenNamesTheKindOfProgram) {
    for (bool with_mac1 : {false, true}) {
        SCOPED_TRACE(with_mac1 ? "Mac-1" : "Mic-1");
        int waits = 0;
        run_looking(one_row_program(with_mac1), "F3", [&](int n) {
            waits = n;
            expect_start_screen(with_mac1);
        });
        EXPECT_EQ(waits, 1);
    }
}

TEST(SubcycleDisplay, NoMicroinstructionsShowsTheEndAtOnce) {
    int waits = 0;
    run_looking(micro_program({}, registers_with({})), "F1|F3", [&](int n) {
        waits = n;
        if (n == 2) {
            EXPECT_TRUE(text_shows(121, 135, "End of Program", LIGHTRED));
            // No cycle ran, so the subcycle box stays black at 0, unlike the red 4 that other runs
            // end with.
            EXPECT_EQ(check_boxes({}, {{"SUB", 0}, {"MPC", 0}}), "");
        }
    });
    EXPECT_EQ(waits, 2);
}

TEST(SubcycleDisplay, F5AtTheEndRemovesEndOfProgram) {
    int waits = 0;
    run_looking(one_row_program(false), "F4|F5|F3", [&](int n) {
        waits = n;
        if (n == 2) {
            EXPECT_TRUE(text_shows(121, 135, "End of Program", LIGHTRED));
        } else if (n == 3) {
            // Wait 3 is the start of the new run; the check includes that the area of "End of
            // Program" is black.
            expect_start_screen(false);
        }
    });
    EXPECT_EQ(waits, 3);
}

// A restart after the file changed kind leaves nothing of the old kind's
// texts on the screen.
TEST(SubcycleDisplay, ARestartThatChangesTheKindRedrawsTheTexts) {
    for (bool mac1_first : {true, false}) {
        SCOPED_TRACE(mac1_first ? "Mac-1, then Mic-1" : "Mic-1, then Mac-1");
        int waits = 0;
        run_looking(one_row_program(mac1_first), "F5|F5|F3", [&](int n) {
            waits = n;
            // The kinds alternate: waits 1 and 3 show the first kind, wait 2 the other.
            bool with_mac1 = n == 2 ? !mac1_first : mac1_first;
            expect_start_screen(with_mac1);
            // Written before F5 is taken, so the restart reads a file of the opposite kind. With
            // Mac-1 first, wait 1 stores a Mic-1 program and wait 2 a Mac-1 program again.
            write_file("MIC1.D1", one_row_program(!with_mac1));
        });
        EXPECT_EQ(waits, 3);
    }
}

}  // namespace
