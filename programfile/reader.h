// Reads a program file MIC1.Dn into the control store, memory and registers.
#pragma once
#include <cstdio>
#include "machine/machine.h"

// Reads the whole program from an open stream; every fault is fatal.
void read_program_file(FILE* program_file, uint8_t& micro_count, Word memory[], Word registers[],
                       DatapathState& state);
