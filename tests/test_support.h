// Helpers shared by the tests: temporary folders, files, and whole runs.
#pragma once
#include <string>
#include <vector>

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

// Writes program_text as MIC1.D<number> into a fresh folder and runs MIC1
// in-process there, with the scripted keyboard (see script_backend.h).
RunResult run_mic1(const std::string& program_text, const char* keys, const char* argument = "1");

// The same in a given folder, with whatever files it already holds.
RunResult run_mic1_in(const std::string& dir, const char* keys, const char* argument = "1");

// A program file built from rows of 32 bits written as text, e.g.
// "0 0 0 ... 1", plus the Mac-1 words, data and registers.
std::string program_file(const std::string& micro_rows, int micro_count, const std::string& mac1_rows,
                         int mac1_count, const std::string& data, int data_count, const std::string& registers);

// The fields of one microinstruction; micro_row writes them as the 32
// integers of a program-file row, leftmost bit first, e.g.
// micro_row({.alu = 2, .enc = 1, .c = 3, .a = 1}).
struct MicroRow {
    int amux, cond, alu, sh, mbr, mar, rd, wr, enc, c, b, a, addr;
};
std::string micro_row(const MicroRow& row);

// A program file of whole-line rows and words: rows joined by newlines.
std::string micro_program(const std::vector<std::string>& rows, const std::string& registers,
                          const std::string& data = "", int data_count = 0);

// The blocks of a trace log that each begin with a fetch line, up to the
// end lines (which are not part of the last block).
std::vector<std::string> log_cycles(const std::string& log);
