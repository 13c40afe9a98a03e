// SPDX-License-Identifier: MIT
// Helpers shared by the tests: temporary folders, files, and whole runs.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"

// A fresh empty folder under the system's temporary folder.
std::string make_temp_dir();
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);

struct RunResult {
    int status;
    std::string out;  // standard output
    std::string err;  // standard error
    std::string log;  // MIC1.Ln as the run left it ("" when missing)
};

// The options run_mic1 and run_mic1_in give program_main; with no cycle
// limit, they set one that no test's run reaches.
extern RunOptions test_run_options;

// Writes program_text as MIC1.D<number> into a fresh folder and runs MIC1
// in-process there, with the scripted keyboard (see script_backend.h).
RunResult run_mic1(const std::string& program_text, const char* keys, const char* argument = "1");

// The same in a given folder, with whatever files it already holds.
RunResult run_mic1_in(const std::string& dir, const char* keys, const char* argument = "1");

// A program file built from rows of 32 bits written as text, e.g.
// "0 0 0 ... 1", plus the Mac-1 words, data and registers.
std::string program_file(const std::string& micro_rows, int micro_count, const std::string& mac1_rows,
                         int mac1_count, const std::string& data, int data_count, const std::string& registers);

// Sixteen register values, all 0 but the given ones: {{1, 7}, {2, 5}}.
std::string registers_with(const std::vector<std::pair<int, int>>& values);

// A program file with no Mac-1 program: the rows (each a line, see
// micro_row), the registers and the data items.
std::string micro_program(const std::vector<std::string>& rows, const std::string& registers,
                          const std::string& data = "", int data_count = 0);

// The blocks of a trace log that each begin with a fetch line, up to the
// end lines (which are not part of the last block).
std::vector<std::string> log_cycles(const std::string& log);

// One microinstruction row of a program file, by its fields, as one line
// of 32 integers ending in a newline: micro_row({.alu = 2, .enc = 1, .c = 3}).
struct MicroRow {
    int amux = 0, cond = 0, alu = 0, sh = 0, mbr = 0, mar = 0, rd = 0, wr = 0, enc = 0;
    int c = 0, b = 0, a = 0, addr = 0;
};
std::string micro_row(const MicroRow& row);
// A Mac-1 word as its 16 integers, most significant first.
std::string mac1_row(int word);

// run_mic1_in, calling at_wait(n) at the n-th wait of the scripted keyboard
// (counted from 1), with the frame settled and the trace log flushed, before
// the next batch is typed.
RunResult run_mic1_watching(const std::string& dir, const char* keys, const std::function<void(int)>& at_wait,
                            const char* argument = "1");

// The colour of the text pixels inside the box at (x, y), w wide: the one
// colour there that is neither the interior nor the outline; -1 when there
// is none, -2 when there are several.
int box_text_colour(int x, int y, int w);
// Whether the box interior shows exactly value, written "% d" in colour.
bool box_shows(int x, int y, int w, int colour, int value);
// The ALU box's text, at (459, 387), on the same terms.
int alu_text_colour();
bool alu_shows(int colour, int value);
// Whether the 8 x 8 cells of text at (x, y) hold exactly its glyphs in
// colour on black.
bool text_shows(int x, int y, const char* text, int colour);
// Whether the w x h pixels from (x, y) are all black.
bool area_black(int x, int y, int w, int h);

// A fixture that bounds every whole run of its tests to a number of cycles:
// a fault that loops for ever would otherwise fill the disk with its log.
class BoundedRuns : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};
