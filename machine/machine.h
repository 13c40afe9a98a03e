// SPDX-License-Identifier: MIT
// The Mic-1 machine: its state and the four subcycles of one cycle.
#pragma once
#include <cstdint>

#include "machine/micro_word.h"

struct DatapathState {
    Word mbr;
    uint16_t mar;  // always 0..4095
    Word a_latch;
    Word b_latch;
    Word c_bus;
    Word alu_out;
    uint16_t read_pending;
    uint16_t write_pending;
};

enum MemoryEvent : uint8_t { MEMORY_NONE = 0, MEMORY_READ = 1, MEMORY_WRITE = 2 };

struct CycleOutcome {
    uint8_t z, n, jumped, memory_event;
};

// The microprogram as the program file gave it; row r is entries
// r*32 .. r*32+31. Filled by the reader, read by the fetch.
struct ControlStore {
    uint8_t bits[CONTROL_STORE_ROWS * MICRO_BITS];
    uint8_t micro_count;
    // Set when the program file holds no Mac-1 program.
    uint8_t microprogram_only;
};

// A free run decodes the same few rows again and again, so each address
// keeps the fields of the row it last decoded, with the row they came from:
// a row that is not the same (another program, a restart) is decoded anew.
// The log keeps its own text of the fields' lines per address; log_lines
// says they were made from these fields, and a decode anew clears it.
struct DecodedRow {
    MicroBits bits;
    MicroFields fields;
    uint8_t made;
    uint8_t log_lines;
};

// The machine's section: everything a cycle reads or changes. The steps
// take it by reference; the run of the program is the one named machine,
// and a tool may run cycles on one of its own.
struct MachineState {
    ControlStore store;
    Word memory[MEMORY_WORDS];
    Word registers[REGISTER_COUNT];
    DatapathState datapath;
    // The row the cycle under way fetched, from the address fetched_mpc.
    alignas(32) MicroBits bits;  // see same_bits in machine/machine.cpp
    MicroFields fields;
    uint8_t mpc;
    uint8_t fetched_mpc;
    // Cycles completed in this pass.
    uint64_t cycles;
    DecodedRow decoded[256];
};

extern MachineState machine;

void fetch_microinstruction(MachineState& m);
void decode_microinstruction(MachineState& m);
void execute_subcycle3(MachineState& m);
void execute_subcycle4(MachineState& m);
// The four steps above in one call.
void execute_cycle(MachineState& m);
// The same, for a run that no pause point can stop (run_unpaused_cycles).
void execute_unpaused_cycle(MachineState& m);

// Whole cycles, while the MPC names a microinstruction of the program: at
// most count of them, and none after a cycle that set stop (a restart asked
// for at a pause point). Counts them in m.cycles; returns how many ran. One
// loop serves every tool (the window, mic1run, mic1test, the benchmarks),
// for each kind of cycle: with the reports of the subcycles, which draw, log
// and pause; for a run that no pause point can stop (in the web build a copy
// of the cycle that no wait can reach); silent, with no report at all, for
// a tool that runs a program on a machine of its own, which may run while
// another run waits. The first two count into the program's profile while
// it is on (profile/profile.h); silent ones into counts, when not null, so
// that a run of their own leaves the program's profile alone. Traced ones
// are silent and count nothing: each writes its entry of a timeline's
// trace at trace[m.cycles] (profile_trace_entry), which must hold them.
enum CycleKind : uint8_t { CYCLES_REPORTED, CYCLES_UNPAUSED, CYCLES_SILENT, CYCLES_TRACED };
struct Profile;
uint64_t run_cycles(MachineState& m, uint64_t count, const uint8_t& stop);
uint64_t run_unpaused_cycles(MachineState& m, uint64_t count);
uint64_t run_silent_cycles(MachineState& m, uint64_t count, Profile* counts);
uint64_t run_traced_cycles(MachineState& m, uint64_t count, uint64_t trace[]);
