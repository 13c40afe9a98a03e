// SPDX-License-Identifier: MIT
// The profile of a run: counts kept beside the machine while it runs, per
// microinstruction, per Mac-1 instruction and opcode, and per memory word.
// A view of the run only: it changes nothing the run shows or writes.
#pragma once
#include <cstdint>
#include <cstdio>

#include "machine/instruction_set.h"
#include "machine/machine.h"

// The Mac-1 instruction's address slots: the memory words, then one for an
// r0 that names no memory word.
constexpr int PROFILE_ADDRESS_SLOTS = MEMORY_WORDS + 1;
constexpr int PROFILE_OTHER_ADDRESS = MEMORY_WORDS;
// The opcodes of the instruction table, then one for a word that encodes none.
constexpr int PROFILE_OPCODES = MAC1_INSTRUCTION_COUNT + 1;
constexpr int PROFILE_OTHER_OPCODE = MAC1_INSTRUCTION_COUNT;

// Cycles from one Mac-1 instruction's fetch (the cycle with MPC 0) to the next.
struct Mac1Cost {
    uint64_t executions;
    uint64_t cycles;
    uint64_t fewest;  // meaningful only with executions
    uint64_t most;
};

struct Profile {
    uint64_t cycles;
    uint64_t micro_executions[256];
    uint64_t micro_taken[256];  // cycles whose branch jumped
    uint64_t memory_reads[MEMORY_WORDS];
    uint64_t memory_writes[MEMORY_WORDS];
    // Counted per address and the opcode it held, so that a fetch adds to
    // one cost; the settled profile adds them up per address and per opcode.
    Mac1Cost by_address_and_opcode[PROFILE_ADDRESS_SLOTS][PROFILE_OPCODES];
    Mac1Cost by_address[PROFILE_ADDRESS_SLOTS];  // profile_settled fills these two
    Mac1Cost by_opcode[PROFILE_OPCODES];
    // The opcode each address held when it was last fetched.
    uint8_t address_opcode[PROFILE_ADDRESS_SLOTS];
    Word address_word[MEMORY_WORDS];
    uint8_t address_seen[MEMORY_WORDS];
    // The Mac-1 instruction under way since cycle open_since, not yet in the
    // costs above.
    uint8_t open;
    uint8_t open_address;  // a slot
    uint8_t open_opcode;
    uint64_t open_since;
    uint8_t micro_count;
    uint8_t mac1_program;
    // What the pass started from, for a timeline of the words it changed.
    Word start_memory[MEMORY_WORDS];
    Word start_registers[REGISTER_COUNT];
};

// The program's run counts into profile while a front end turns it on;
// off, the cycle pays a test. A tool's silent cycles count into a profile
// of its own, or none (run_silent_cycles).
extern uint8_t profile_on;
extern Profile profile;

// A front end's record of a run for its timeline, an entry a cycle in
// storage it owns (capacity 0: none; the page sets it only while a machine
// of its own runs the pass again for the trace): the MPC fetched (bits 0-7), N and Z
// (8, 9), the memory event (10-11), ENC and the C field (12, 13-16), MAR
// when the event is not none (17-24), the C bus (32-47), the MBR (48-63).
extern uint64_t* profile_trace;
extern uint64_t profile_trace_capacity;
// Counted up by each pass that reads its program; a replay of the same
// pass keeps it, and the trace it writes again is the same.
extern uint32_t profile_pass;
// The most cycles the pass has reached, over its replays.
uint64_t profile_furthest_cycle();

// Counts from nothing, for a run from this store, memory and registers.
void profile_begin(Profile& p, const ControlStore& store, const Word memory[], const Word registers[]);
// The program's profile at the start of each pass; a replay (a step back)
// counts it again, and keeps the pass's number and furthest cycle.
void profile_start(const ControlStore& store, const Word memory[], const Word registers[], bool replay);
// The MPC has just become 0: the instruction under way ends, the one r0
// names starts with the next cycle.
void profile_next_mac1(Profile& p, const Word memory[], const Word registers[]);

// One completed cycle, from the machine's subcycle 4. Inlined into every
// copy of the cycle: the web build's compiler left it a call. It reads the
// machine itself, so that with counting off the cycle loads nothing for it.
[[gnu::always_inline]] inline void profile_cycle(Profile& p, const MachineState& m, const CycleOutcome& outcome) {
    uint8_t fetched = m.fetched_mpc;
    const DatapathState& state = m.datapath;
    const MicroFields& fields = m.fields;
    uint16_t mar = state.mar;
    if (p.cycles < profile_trace_capacity)
        profile_trace[p.cycles] =
            uint64_t(fetched) | uint64_t(outcome.n) << 8 | uint64_t(outcome.z) << 9 |
            uint64_t(outcome.memory_event) << 10 | uint64_t(fields.enc != 0) << 12 | uint64_t(fields.c & 15) << 13 |
            uint64_t(outcome.memory_event ? mar : 0) << 17 | uint64_t(uint16_t(state.c_bus)) << 32 |
            uint64_t(uint16_t(state.mbr)) << 48;
    p.cycles++;
    p.micro_executions[fetched]++;
    p.micro_taken[fetched] += outcome.jumped;
    // The machine has checked mar against the memory for either event.
    if (outcome.memory_event == MEMORY_READ) p.memory_reads[mar]++;
    if (outcome.memory_event == MEMORY_WRITE) p.memory_writes[mar]++;
    if (m.mpc == 0 && p.mac1_program) profile_next_mac1(p, m.memory, m.registers);
}

// The counts with the instruction under way counted as ended now, and the
// Mac-1 costs added up per address and per opcode (which only this fills).
void profile_settled(const Profile& counting, Profile& settled);
// The opcode slot of a word.
int profile_opcode(Word word);
// The settled profile as CSV: a table for each kind, each with its header
// row, a blank line between them. False when a write failed.
bool write_profile_csv(FILE* out, const Profile& settled);
