// SPDX-License-Identifier: MIT
// Reads a program file MIC1.Dn into the control store, memory and registers.
#pragma once
#include <cstdio>
#include "machine/machine.h"

// Opens a program file to read, or nullptr: only a plain file holds a
// program, and the open never waits (a pipe with no writer).
FILE* open_program_file(const char* name);

// The most of a program file the reader takes: far more than any program
// with comments on every line (and room for a number of a hundred million
// digits, which reads as its low 16 bits), while a huge or endless file
// does not keep a run reading.
constexpr long PROGRAM_FILE_MAX_BYTES = 128L << 20;

// Where a read stopped when it refused the file, and what it expected
// there: for a front end to point at the place. Lines and columns count
// from 1 as an editor counts them (a character is one column, a tab too;
// carriage returns are no part of a line).
struct ProgramFilePlace {
    bool refused;
    int line;
    int column;
    char expected[96];
};
// The program's run's (app/program.cpp); a tool that reads a file of its
// own notes it in a place of its own.
extern ProgramFilePlace program_file_place;

// Reads the whole program from an open stream; every fault is fatal, and
// a refusal is noted in place first.
void read_program_file(FILE* program_file, ControlStore& store, Word memory[], Word registers[],
                       DatapathState& state, ProgramFilePlace& place);
