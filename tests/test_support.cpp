// SPDX-License-Identifier: MIT
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <sstream>

#include "app/program.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"
#include "tracelog/tracelog.h"

// Every folder made for a test goes when the test program ends: some runs
// leave logs of a hundred megabytes.
static std::vector<std::string>& temp_dirs() {
    // Built on first use and never freed, so the list is still there when the cleaner's destructor
    // reads it as the program exits.
    static auto* dirs = new std::vector<std::string>;  // outlives the cleaner below
    return *dirs;
}

static struct TempDirCleaner {
    ~TempDirCleaner() {
        // The overload taking an error_code reports failure without throwing a filesystem error
        // out of a destructor, so a folder that cannot be removed is just left behind.
        std::error_code ignored;
        for (const std::string& dir : temp_dirs()) std::filesystem::remove_all(dir, ignored);
    }
} temp_dir_cleaner;

// An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so it needs a writable
// buffer, and the buffer then holds the real folder name that is recorded for removal.
std::string make_temp_dir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mic1test.XXXXXX";
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%s", pattern.c_str());
    if (!mkdtemp(buffer)) abort();
    temp_dirs().push_back(buffer);
    return buffer;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

// A missing file and an empty one both give "", so a caller that must tell them apart needs
// another check.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "";
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

RunOptions test_run_options;

// The current folder belongs to the whole process, so it is changed for the run and put back
// before returning. The log is read by its relative name and therefore has to be fetched before
// the change back.
RunResult run_mic1_in(const std::string& dir, const char* keys, const char* argument) {
    char old_dir[4096];
    if (!getcwd(old_dir, sizeof old_dir)) abort();
    if (chdir(dir.c_str()) != 0) abort();
    script_keys(keys);
    char program_name[] = "MIC1";
    char argument_copy[256];
    snprintf(argument_copy, sizeof argument_copy, "%s", argument);
    char* argv[] = {program_name, argument_copy, nullptr};
    // Text still buffered from earlier output would otherwise be flushed into the capture and show
    // up in result.out.
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult result;
    // A test whose program never ends must not fill the disk with its log.
    RunOptions options = test_run_options;
    // Zero means the test set no limit of its own; a limit such as the 10000 of BoundedRuns is
    // kept.
    if (!options.cycle_limit) options.cycle_limit = 50000000;
    result.status = program_main(2, argv, options);
    fflush(stdout);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    int number = atoi(argument);
    result.log = read_file("MIC1.L" + std::to_string(number));
    if (chdir(old_dir) != 0) abort();
    return result;
}

// The number in the file name comes from argument by atoi, as it does for the log in run_mic1_in:
// "1" gives MIC1.D1 and MIC1.L1.
RunResult run_mic1(const std::string& program_text, const char* keys, const char* argument) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D" + std::to_string(atoi(argument)), program_text);
    return run_mic1_in(dir, keys, argument);
}

// The counts are written as given and not compared with the rows, so the caller keeps them in
// step.
std::string program_file(const std::string& micro_rows, int micro_count, const std::string& mac1_rows,
                         int mac1_count, const std::string& data, int data_count,
                         const std::string& registers) {
    std::ostringstream text;
    text << "Microinstructions\n" << micro_count << " microinstructions\n" << micro_rows << "\n";
    text << "Mac-1 program\n" << mac1_count << "\n" << mac1_rows << "\n";
    text << "Data\n" << data_count << "\n" << data << "\n";
    text << "Registers\n" << registers << "\n";
    return text.str();
}

// Register numbers must lie in 0 to 15, as they index the array unchecked. If a number is given
// twice, the later value wins.
std::string registers_with(const std::vector<std::pair<int, int>>& values) {
    int registers[16] = {};
    for (const auto& [number, value] : values) registers[number] = value;
    std::string text;
    for (int i = 0; i < 16; ++i) text += std::to_string(registers[i]) + (i == 15 ? "" : " ");
    return text;
}

// A row may come with or without its newline, but must not be empty because its last character is
// examined.
std::string micro_program(const std::vector<std::string>& rows, const std::string& registers,
                          const std::string& data, int data_count) {
    std::string text;
    for (const std::string& row : rows) text += row.back() == '\n' ? row : row + "\n";
    return program_file(text, int(rows.size()), "", 0, data, data_count, registers);
}

std::vector<std::string> log_cycles(const std::string& log) {
    static const std::string fetch = "Subcycle 1: Fetch microinstruction ";
    std::vector<std::string> blocks;
    size_t end = log.find("At the end we have:\n");
    if (end == std::string::npos) end = log.size();
    size_t at = log.find(fetch);
    while (at < end) {
        size_t next = log.find(fetch, at + 1);
        // After the last fetch line find returns npos, the largest size_t, so this also closes the
        // last block at end and stops the loop.
        if (next > end) next = end;
        blocks.push_back(log.substr(at, next - at));
        at = next;
    }
    return blocks;
}

std::string micro_row(const MicroRow& r) {
    struct Field {
        int value, width;
    };
    // The order here is the order of the bits in the row, and the widths add up to 32. Each value
    // goes out highest bit first, so alu = 2 becomes "1 0 "; bits beyond a field's width are
    // dropped.
    const Field fields[] = {{r.amux, 1}, {r.cond, 2}, {r.alu, 2}, {r.sh, 2}, {r.mbr, 1}, {r.mar, 1}, {r.rd, 1},
                            {r.wr, 1},   {r.enc, 1},  {r.c, 4},   {r.b, 4},  {r.a, 4},   {r.addr, 8}};
    std::string text;
    for (const Field& f : fields)
        for (int bit = f.width - 1; bit >= 0; --bit) text += (f.value >> bit & 1) ? "1 " : "0 ";
    text.back() = '\n';
    return text;
}

// Only the low 16 bits count: 0x7000 gives 0 1 1 1 and twelve zeros, and -1 gives sixteen ones. No
// newline is added, so joining several words needs separators.
std::string mac1_row(int word) {
    std::string text;
    for (int bit = 15; bit >= 0; --bit) text += (word >> bit & 1) ? "1 " : "0 ";
    text.pop_back();
    return text;
}

namespace {
std::function<void(int)> wait_action;
void call_wait_action() {
    // The action may read the log file from disk, so buffered lines must be written out first.
    flush_trace_log();
    if (wait_action) wait_action(script_waits);
}
}  // namespace

RunResult run_mic1_watching(const std::string& dir, const char* keys, const std::function<void(int)>& at_wait,
                            const char* argument) {
    wait_action = at_wait;
    script_on_wait = call_wait_action;
    RunResult result = run_mic1_in(dir, keys, argument);
    script_on_wait = nullptr;
    // The action often captures a test's local variables by reference, so it must not stay set for
    // a later run.
    wait_action = nullptr;
    return result;
}

namespace {
// The colour of the pixels in the rectangle that are not interior or
// outline: -1 none, -2 several.
int odd_colour(int x0, int y0, int x1, int y1) {
    // Both corners are inclusive. The scan returns -2 as soon as a second odd colour turns up.
    int found = -1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int p = picture.frame.pixel[y][x];
            if (p == LIGHTCYAN || p == BLUE) continue;
            if (found == -1) found = p;
            else if (found != p) return -2;
        }
    return found;
}

// Whether the rectangle from (x0, y0) to (x1, y1) shows text at (tx, ty)
// in colour and background elsewhere.
bool shows_text(int x0, int y0, int x1, int y1, int tx, int ty, const char* text, int colour, int background) {
    int length = int(strlen(text));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int expected = background;
            int cell = (x - tx) / 8, row = y - ty;
            // x >= tx is tested first because division rounds toward zero: a pixel just left of
            // the text would also get cell 0. With x = tx + 10, cell is 1 and the mask is 0x80 >>
            // 2, the third column of the second glyph.
            if (x >= tx && cell < length && row >= 0 && row < 8 &&
                (font_row(static_cast<unsigned char>(text[cell]), row) & (0x80 >> ((x - tx) % 8))))
                expected = colour;
            if (picture.frame.pixel[y][x] != expected) return false;
        }
    return true;
}
}  // namespace

int box_text_colour(int x, int y, int w) { return odd_colour(x + 1, y + 1, x + w - 1, y + 12); }

bool box_shows(int x, int y, int w, int colour, int value) {
    char text[16];
    // The space flag puts a blank where a minus sign would go, so 5 becomes " 5" and its digit
    // lines up with that of "-5".
    snprintf(text, sizeof text, "% d", value);
    return shows_text(x + 1, y + 1, x + w - 1, y + 12, x + 11, y + 4, text, colour, LIGHTCYAN);
}

// Rows 387..394 from x 459 lie inside the ALU shape for 7 characters.
int alu_text_colour() { return odd_colour(459, 387, 459 + 56 - 1, 394); }

bool alu_shows(int colour, int value) {
    char text[16];
    snprintf(text, sizeof text, "% d", value);
    return shows_text(459, 387, 459 + 56 - 1, 394, 459, 387, text, colour, LIGHTCYAN);
}

// Just the cells of the text are compared, so pixels beyond its last character do not affect the
// result.
bool text_shows(int x, int y, const char* text, int colour) {
    int length = int(strlen(text));
    return shows_text(x, y, x + 8 * length - 1, y + 7, x, y, text, colour, BLACK);
}

bool area_black(int x, int y, int w, int h) {
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            if (picture.frame.pixel[row][col] != BLACK) return false;
    return true;
}

// The limit travels through the shared test_run_options, which run_mic1_in copies for each run.
// TearDown sets it back to 0 so that tests outside the fixture get the default of 50000000 again.
void BoundedRuns::SetUp() { test_run_options.cycle_limit = 10000; }
void BoundedRuns::TearDown() { test_run_options.cycle_limit = 0; }
