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
    uint64_t micro_taken[256];
    // Reads and writes per memory word, a row for each MemoryEvent (the row
    // for none stays 0), so that one branch chooses.
    uint64_t memory_accesses[3][MEMORY_WORDS];
    // Counted per address and the opcode it held, so that a fetch adds to
    // one cost; the settled profile adds them up per address and per opcode.
    Mac1Cost by_address_and_opcode[PROFILE_ADDRESS_SLOTS][PROFILE_OPCODES];
    Mac1Cost by_address[PROFILE_ADDRESS_SLOTS];  // profile_settled fills these two
    Mac1Cost by_opcode[PROFILE_OPCODES];
    // The opcode each address held when it was last fetched.
    uint8_t address_opcode[PROFILE_ADDRESS_SLOTS];
    // The word each address held at its last fetch, with FETCHED_WORD set;
    // 0 before its first.
    uint32_t address_word[MEMORY_WORDS];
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

constexpr uint32_t FETCHED_WORD = uint32_t(1) << 16;

// The program's run counts into profile while a front end turns it on;
// off, the cycle pays a test. A tool's silent cycles count into a profile
// of its own, or none (run_silent_cycles).
extern uint8_t profile_on;
extern Profile profile;

// Counted up by each pass that reads its program; a replay of the same
// pass keeps it, and the trace a front end makes of it again is the same.
extern uint32_t profile_pass;
// The most cycles the pass has reached, over its replays.
uint64_t profile_furthest_cycle();

// Counts from nothing, for a run from this store, memory and registers.
void profile_begin(Profile& p, const ControlStore& store, const Word memory[], const Word registers[]);
// The program's profile at the start of each pass; a replay (a step back)
// counts it again, and keeps the pass's number and furthest cycle.
void profile_start(const ControlStore& store, const Word memory[], const Word registers[], bool replay);
// The MPC has just become 0, and the word r0 names is not the one its
// address held at its last fetch, or r0 names no memory word.
void profile_open_mac1(Profile& p, const Word memory[], const Word registers[]);

// The MPC has just become 0: the instruction under way ends, the one r0
// names starts with the next cycle. Most fetches find the word their
// address held the last time, and its opcode with it.
[[gnu::always_inline]] inline void profile_next_mac1(Profile& p, const Word memory[], const Word registers[]) {
    // Every instruction but the first has had a cycle by the time the next
    // one is fetched, and the first is open from the start. fewest starts
    // at its greatest value, so that the first execution needs no test.
    Mac1Cost& cost = p.by_address_and_opcode[p.open_address][p.open_opcode];
    uint64_t cycles = p.cycles - p.open_since;
    uint64_t fewest = cost.fewest, most = cost.most;
    cost.fewest = cycles < fewest ? cycles : fewest;
    cost.most = cycles > most ? cycles : most;
    cost.executions++;
    cost.cycles += cycles;
    uint16_t pc = uint16_t(registers[0]);
    if (pc < MEMORY_WORDS && p.address_word[pc] == (uint16_t(memory[pc]) | FETCHED_WORD)) {
        p.open_address = uint8_t(pc);
        p.open_opcode = p.address_opcode[pc];
        p.open_since = p.cycles;
    } else {
        profile_open_mac1(p, memory, registers);
    }
}

// A front end's entry for a cycle in the trace of a run for its timeline
// (run_traced_cycles): the MPC fetched (bits 0-7), N and Z (8, 9), the
// memory event (10-11), ENC and the C field (12, 13-16), MAR when the event
// is not none (17-24), the C bus (32-47), the MBR (48-63).
[[gnu::always_inline]] inline uint64_t profile_trace_entry(const MachineState& m, const CycleOutcome& outcome) {
    const DatapathState& state = m.datapath;
    const MicroFields& fields = m.fields;
    return uint64_t(m.fetched_mpc) | uint64_t(outcome.n) << 8 | uint64_t(outcome.z) << 9 |
           uint64_t(outcome.memory_event) << 10 | uint64_t(fields.enc != 0) << 12 | uint64_t(fields.c & 15) << 13 |
           uint64_t(outcome.memory_event ? state.mar : 0) << 17 | uint64_t(uint16_t(state.c_bus)) << 32 |
           uint64_t(uint16_t(state.mbr)) << 48;
}

// One completed cycle, from the machine's subcycle 4. Inlined into every
// copy of the cycle: the web build's compiler left it a call. It reads the
// machine itself, so that with counting off the cycle loads nothing for it.
[[gnu::always_inline]] inline void profile_cycle(Profile& p, const MachineState& m, const CycleOutcome& outcome) {
    uint8_t fetched = m.fetched_mpc;
    uint8_t event = outcome.memory_event;
    p.cycles++;
    p.micro_executions[fetched]++;
    p.micro_taken[fetched] += outcome.jumped;
    // The machine has checked mar against the memory for either event.
    if (event) p.memory_accesses[event][m.datapath.mar]++;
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
