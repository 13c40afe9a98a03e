#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/program.h"
#include "screen/script_backend.h"

std::string make_temp_dir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mic1test.XXXXXX";
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%s", pattern.c_str());
    if (!mkdtemp(buffer)) abort();
    return buffer;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "";
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

RunResult run_mic1_in(const std::string& dir, const char* keys, const char* argument) {
    char old_dir[4096];
    if (!getcwd(old_dir, sizeof old_dir)) abort();
    if (chdir(dir.c_str()) != 0) abort();
    script_keys(keys);
    char program_name[] = "MIC1";
    char argument_copy[256];
    snprintf(argument_copy, sizeof argument_copy, "%s", argument);
    char* argv[] = {program_name, argument_copy, nullptr};
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult result;
    result.status = program_main(2, argv);
    fflush(stdout);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    int number = atoi(argument);
    result.log = read_file("MIC1.L" + std::to_string(number));
    if (chdir(old_dir) != 0) abort();
    return result;
}

RunResult run_mic1(const std::string& program_text, const char* keys, const char* argument) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D" + std::to_string(atoi(argument)), program_text);
    return run_mic1_in(dir, keys, argument);
}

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

std::string micro_row(const MicroRow& row) {
    struct Field {
        int value, width;
    } fields[] = {{row.amux, 1}, {row.cond, 2}, {row.alu, 2}, {row.sh, 2}, {row.mbr, 1},
                  {row.mar, 1},  {row.rd, 1},   {row.wr, 1},  {row.enc, 1}, {row.c, 4},
                  {row.b, 4},    {row.a, 4},    {row.addr, 8}};
    std::string text;
    for (const Field& field : fields)
        for (int bit = field.width - 1; bit >= 0; --bit) {
            if (!text.empty()) text += ' ';
            text += char('0' + ((field.value >> bit) & 1));
        }
    return text;
}

std::string micro_program(const std::vector<std::string>& rows, const std::string& registers,
                          const std::string& data, int data_count) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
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
        if (next > end) next = end;
        blocks.push_back(log.substr(at, next - at));
        at = next;
    }
    return blocks;
}
