// SPDX-License-Identifier: MIT
// The bundled examples run to their end with the results worked out by hand,
// and the Mac-1 interpreter executes every instruction group as the Mac-1
// defines it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

const std::string examples_dir = std::string(MIC1_SOURCE_DIR) + "/examples";

// The values of the end dump: memory words 20..40 and the 16 registers.
struct EndDump {
    bool found = false;
    std::map<int, int> memory;
    std::map<int, int> registers;
};

EndDump read_end_dump(const std::string& log) {
    EndDump dump;
    size_t at = log.find("At the end we have:\n");
    if (at == std::string::npos) return dump;
    dump.found = true;
    size_t line_start = at;
    while (line_start < log.size()) {
        size_t line_end = log.find('\n', line_start);
        if (line_end == std::string::npos) line_end = log.size();
        std::string line = log.substr(line_start, line_end - line_start);
        int index = 0;
        int value = 0;
        if (sscanf(line.c_str(), "   Memory[%d] = %d", &index, &value) == 2) dump.memory[index] = value;
        if (sscanf(line.c_str(), "   Reg[%d] = %d", &index, &value) == 2) dump.registers[index] = value;
        line_start = line_end + 1;
    }
    return dump;
}

std::string copy_example(int number) {
    std::string name = "/MIC1.D" + std::to_string(number);
    std::string text = read_file(examples_dir + name);
    std::string dir = make_temp_dir();
    write_file(dir + name, text);
    return dir;
}

void remove_run_dir(const std::string& dir, int number) {
    remove((dir + "/MIC1.D" + std::to_string(number)).c_str());
    remove((dir + "/MIC1.L" + std::to_string(number)).c_str());
    remove(dir.c_str());
}

enum { PC = 0, AC = 1, SP = 2, A = 10, B = 11, C = 12, D = 13, E = 14 };

struct ExampleCase {
    int number;
    const char* what;
    int data[21];  // the whole data area at the end, words 20..40
    std::vector<std::pair<int, int>> registers;
    uint64_t cycles;  // 0: not checked
};

// Each result below follows from what the program computes, not from a run.
const ExampleCase example_cases[] = {
    {1, "squares: 1 + 3 + ... + (2k - 1) = k * k, stored through a subroutine",
     // odd square ptr one two last, table of 13 squares, the stack: the last
     // value pushed (169) and the return address of CALL (word 4)
     {27, 169, 39, 1, 2, 27, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 169, 4},
     {{PC, 10}, {AC, 0}, {SP, 41}},
     0},
    {2, "sum of an array through PSHI and POP",
     // sum ptr count one, the array, unused words, the last element pushed
     {140, 32, 0, 1, 12, 7, 30, 5, 21, 9, 40, 16, 0, 0, 0, 0, 0, 0, 0, 0, 16},
     {{PC, 13}, {AC, 0}, {SP, 41}},
     0},
    {3, "subroutine with parameters and a local on the stack",
     // x y product one; the frame: sum 60, return address 5, y counted to 0, x
     {12, 5, 60, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 5, 0, 12},
     {{PC, 8}, {AC, 60}, {SP, 41}},
     0},
    {4, "absolute difference, minimum, wrap-around",
     {-5, 12, 3, 32767, 1, 17, -5, -32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{PC, 18}, {AC, -32768}, {SP, 41}},
     0},
    {5, "nested countdown: 15 rounds of 4000 inner passes",
     {0, 15, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{PC, 12}, {AC, 0}, {SP, 41}},
     // 15 rounds of 72074 cycles, then LODD, JZER and HALT: 27
     1081137},
    {6, "microprogram: 123 * -45 by shift and add",
     {123, -45, -5535, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {{A, 22}, {B, 0}, {C, 123}, {D, 0}, {E, -5535}},
     // 5 to read, 16 steps of 3 and 15 jumps back, 13 one bits in -45, 2 to write
     83},
    {7, "microprogram: Fibonacci numbers F(1)..F(21) into words 20..40",
     {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181, 6765, 10946},
     {{A, 41}, {B, 0}, {C, 10946}, {D, 17711}, {E, 17711}},
     21 * 6},
};

TEST(Examples, EachRunsToItsEndWithTheResultsWorkedOutByHand) {
    for (const ExampleCase& example : example_cases) {
        SCOPED_TRACE(std::to_string(example.number) + ": " + example.what);
        std::string dir = copy_example(example.number);
        RunResult run = run_mic1_in(dir, "F4 | F3", std::to_string(example.number).c_str());
        uint64_t cycles = machine.cycles;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EndDump dump = read_end_dump(run.log);
        ASSERT_TRUE(dump.found) << run.err;
        for (int word = 20; word <= 40; ++word)
            EXPECT_EQ(dump.memory[word], example.data[word - 20]) << "memory word " << word;
        for (const auto& [reg, value] : example.registers) EXPECT_EQ(dump.registers[reg], value) << "register " << reg;
        if (example.cycles) {
            EXPECT_EQ(cycles, example.cycles);
        }
        remove_run_dir(dir, example.number);
    }
}

// ---- The interpreter, one instruction group at a time ----------------------
// Each program takes a path, or leaves a value, that a wrong decode or a wrong
// execution of one of its instructions would change.

struct InterpreterCase {
    const char* group;
    const char* program;  // .mac1 and .data sections; .registers sets sp = 41 unless given
    std::vector<std::pair<int, int>> memory;
    std::vector<std::pair<int, int>> registers;
};

const InterpreterCase interpreter_cases[] = {
    {"LODD, STOD",
     ".mac1\n LODD 20\n STOD 21\n HALT\n"
     ".data\n .word -1234\n",
     {{20, -1234}, {21, -1234}},
     {{AC, -1234}, {PC, 3}}},
    {"ADDD, SUBD",
     ".mac1\n LODD p\n ADDD q\n SUBD r\n STOD s\n HALT\n"
     ".data\np: .word 100\nq: .word 23\nr: .word 300\ns: .word 0\n",
     {{23, -177}},
     {{AC, -177}}},
    {"LOCO, JUMP",
     ".mac1\n LOCO 4095\n STOD 20\n JUMP skip\n LOCO 1\n STOD 20\nskip: LOCO 7\n STOD 21\n HALT\n",
     {{20, 4095}, {21, 7}},
     {{AC, 7}, {PC, 8}}},
    {"JPOS, JZER",
     ".mac1\n"
     " LOCO 5\n JPOS a1\n HALT\n"         // 5: JPOS jumps
     "a1: JZER stop\n"                    // 5: JZER goes on
     " LODD zero\n JZER a2\n HALT\n"      // 0: JZER jumps
     "a2: JPOS a3\n HALT\n"               // 0: JPOS jumps
     "a3: LODD minus\n JPOS stop\n JZER stop\n"  // -3: both go on
     " LOCO 1\n STOD mark\n"
     "stop: HALT\n"
     ".data\nzero: .word 0\nminus: .word -3\nmark: .word 0\n",
     {{22, 1}},
     {{AC, 1}, {PC, 15}}},
    {"JNEG, JNZE",
     ".mac1\n"
     " LODD minus\n JNEG b1\n HALT\n"     // -3: JNEG jumps
     "b1: JNZE b2\n HALT\n"               // -3: JNZE jumps
     "b2: LOCO 0\n JNEG stop\n JNZE stop\n"  // 0: both go on
     " LOCO 1\n JNEG stop\n"              // 1: JNEG goes on
     " JNZE b3\n HALT\n"                  // 1: JNZE jumps
     "b3: STOD mark\n"
     "stop: HALT\n"
     ".data\nminus: .word -3\nmark: .word 0\n",
     {{21, 1}},
     {{AC, 1}, {PC, 14}}},
    {"LODL, ADDL, SUBL, STOL",
     // sp = 21: the locals are words 21..24; the direct words 0..3 are the program
     ".mac1\n LODL 1\n ADDL 2\n SUBL 3\n STOL 0\n HALT\n"
     ".data\n .word 99\n .word 0\n .word 50\n .word 7\n .word 100\n"
     ".registers\nsp = 21\n",
     {{20, 99}, {21, -43}, {22, 50}, {23, 7}, {24, 100}},
     {{AC, -43}, {SP, 21}}},
    {"CALL, RETN",
     ".mac1\n CALL sub\n STOD result\n HALT\nsub: LOCO 9\n RETN\n"
     ".data\nresult: .word 0\n",
     {{20, 9}, {40, 1}},
     {{AC, 9}, {SP, 41}, {PC, 3}}},
    {"PUSH, POP, PSHI, POPI",
     ".mac1\n"
     " LOCO 11\n PUSH\n"        // m[40] := 11
     " LOCO v\n PSHI\n"         // m[39] := m[v] = 77
     " POP\n STOD out\n"        // out := 77
     " LOCO dest\n POPI\n"      // dest := m[40] = 11
     " HALT\n"
     ".data\nout: .word 0\nv: .word 77\ndest: .word 0\n",
     {{20, 77}, {21, 77}, {22, 11}, {39, 77}, {40, 11}},
     {{AC, 22}, {SP, 41}}},
    {"SWAP, INSP, DESP",
     ".mac1\n"
     " LOCO 30\n SWAP\n"        // ac := 41, sp := 30
     " INSP 250\n DESP 255\n"   // sp := 30 + 250 - 255 = 25
     " STOD 20\n SWAP\n STOD 21\n HALT\n",
     {{20, 41}, {21, 25}},
     {{AC, 25}, {SP, 41}}},
    {"HALT",
     ".mac1\n LOCO 1\n STOD 20\n HALT\n LOCO 2\n STOD 20\n",
     {{20, 1}},
     {{AC, 1}, {PC, 3}}},
};

TEST(Interpreter, EachInstructionGroupDoesWhatTheMac1Defines) {
    for (const InterpreterCase& test : interpreter_cases) {
        SCOPED_TRACE(test.group);
        std::string source = std::string(".include \"interpreter.mic\"\n") + test.program;
        if (source.find(".registers") == std::string::npos) source += ".registers\nsp = 41\n";
        Assembly assembly;
        std::string errors;
        ASSERT_TRUE(assemble_text(examples_dir + "/src/case.mic", source, assembly, errors)) << errors;
        RunResult run = run_mic1(program_file_text(assembly, "case.mic"), "F4 | F3");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EndDump dump = read_end_dump(run.log);
        ASSERT_TRUE(dump.found) << run.err;
        for (const auto& [word, value] : test.memory) EXPECT_EQ(dump.memory[word], value) << "memory word " << word;
        for (const auto& [reg, value] : test.registers) EXPECT_EQ(dump.registers[reg], value) << "register " << reg;
    }
}

}  // namespace
