// SPDX-License-Identifier: MIT
#include "machine/machine.h"

#include <cstring>

#include "app/program.h"
#include "machine/instruction_set.h"
#include "profile/profile.h"
#include "report/subcycle_display.h"

MachineState machine;

// Each step's body is inlined into the step's own function, and in the web
// build into both copies of the whole cycle (below).
#ifdef __EMSCRIPTEN__
#define STEP_INLINED [[gnu::always_inline]]
#else
#define STEP_INLINED
#endif

template <bool REPORTED = true>
STEP_INLINED static inline void fetch_step(MachineState& m) {
    uint8_t mpc = m.mpc;
    m.fetched_mpc = mpc;
    if (REPORTED) report_subcycle1(m);
    memcpy(m.bits.bit, &m.store.bits[mpc * MICRO_BITS], MICRO_BITS);
}

void fetch_microinstruction(MachineState& m) { fetch_step(m); }

// Two loads of 16 bytes a side, the size of the fetch's two stores, which
// the run state keeps aligned: a load of part of a store just made cannot
// take its bytes from it and waits until the store is done. (The web build
// would call a byte-by-byte memcmp here.)
typedef uint64_t BitsHalf __attribute__((vector_size(16)));

static inline BitsHalf bits_half(const MicroBits& bits, int i) {
    BitsHalf half;
    memcpy(&half, bits.bit + 16 * i, sizeof half);
    return half;
}

static bool same_bits(const MicroBits& a, const MicroBits& b) {
    static_assert(sizeof(MicroBits) == 32);
    BitsHalf differ = (bits_half(a, 0) ^ bits_half(b, 0)) | (bits_half(a, 1) ^ bits_half(b, 1));
    return (differ[0] | differ[1]) == 0;
}

template <bool REPORTED = true>
STEP_INLINED static inline void decode_step(MachineState& m) {
    DecodedRow& decoded = m.decoded[m.fetched_mpc];
    if (!decoded.made || !same_bits(decoded.bits, m.bits)) {
        decode_fields(m.bits, decoded.fields);
        decoded.bits = m.bits;
        decoded.made = 1;
        decoded.log_lines = 0;
    }
    MicroFields& fields = m.fields;
    DatapathState& state = m.datapath;
    fields = decoded.fields;
    // Entries above 1 can make a register number that has no register.
    if (fields.a >= REGISTER_COUNT) fatal_error("Illegal value of A field: %d\n", fields.a);
    if (fields.b >= REGISTER_COUNT) fatal_error("Illegal value of B field: %d\n", fields.b);
    state.a_latch = m.registers[fields.a];
    state.b_latch = m.registers[fields.b];
    if (REPORTED) report_subcycle2(m);
}

void decode_microinstruction(MachineState& m) { decode_step(m); }

static bool access_continues(const DatapathState& state, const MicroFields& fields) {
    return (state.write_pending && fields.wr) || (state.read_pending && fields.rd);
}

// The B latch as the ALU reads it, in a register. Left alone, the compiler
// adds or ands straight from memory with a load of 4 bytes, which cannot
// take the latch from the 2-byte store the decode has just made, and waits
// until the store reaches the cache (docs/bench.md).
static inline Word latch_in_register(Word latch) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+r"(latch));
#endif
    return latch;
}

template <bool REPORTED = true>
STEP_INLINED static inline void subcycle3_step(MachineState& m) {
    DatapathState& state = m.datapath;
    const MicroFields& fields = m.fields;
    Word amux_output = fields.amux ? state.mbr : state.a_latch;
    uint8_t mar_loaded = 0;
    if (fields.mar) {
        if (access_continues(state, fields)) fatal_error("Cannot change mar in middle of read or write\n");
        state.mar = uint16_t(state.b_latch) & 0x0FFF;
        mar_loaded = 1;
    }
    Word b_latch = latch_in_register(state.b_latch);
    switch (fields.alu) {
        case 0: state.alu_out = Word(uint16_t(amux_output) + uint16_t(b_latch)); break;
        case 1: state.alu_out = Word(amux_output & b_latch); break;
        case 2: state.alu_out = amux_output; break;
        case 3: state.alu_out = Word(~amux_output); break;
        default: fatal_error("Illegal value for ALU field: %d\n", fields.alu);
    }
    switch (fields.sh) {
        case 0: state.c_bus = state.alu_out; break;
        case 1: state.c_bus = Word(state.alu_out >> 1); break;  // arithmetic: the sign stays
        case 2: state.c_bus = Word(uint16_t(state.alu_out) << 1); break;
        default: fatal_error("Illegal value for SH field: %d\n", fields.sh);
    }
    if (REPORTED) report_subcycle3(m, amux_output, mar_loaded);
}

void execute_subcycle3(MachineState& m) { subcycle3_step(m); }

// A reported cycle counts into the program's profile while it is on; a
// silent one into the profile it is given, if any, and a traced one writes
// its entry of the trace (only the page's timeline runs those, so no other
// cycle tests for a trace).
template <bool REPORTED = true, bool TRACED = false>
STEP_INLINED static inline void subcycle4_step(MachineState& m, Profile* counts = nullptr, uint64_t* trace = nullptr) {
    DatapathState& state = m.datapath;
    const MicroFields& fields = m.fields;
    Word* memory = m.memory;
    Word* registers = m.registers;
    uint8_t& mpc = m.mpc;
    CycleOutcome outcome;
    mpc = uint8_t(mpc + 1);
    if (fields.enc) {
        if (fields.c >= REGISTER_COUNT) fatal_error("Illegal value of C field: %d\n", fields.c);
        registers[fields.c] = state.c_bus;
    }
    if (fields.mbr) {
        if (access_continues(state, fields)) fatal_error("Cannot change mbr in middle of read or write\n");
        state.mbr = state.c_bus;
    }
    outcome.z = state.alu_out == 0;
    outcome.n = state.alu_out < 0;
    outcome.jumped = 0;
    switch (fields.cond) {
        case 0: break;
        case 1: if (outcome.n) { outcome.jumped = 1; mpc = fields.addr; } break;
        case 2: if (outcome.z) { outcome.jumped = 1; mpc = fields.addr; } break;
        case 3: outcome.jumped = 1; mpc = fields.addr; break;
        default: fatal_error("Illegal value in COND field: %d\n", fields.cond);
    }
    outcome.memory_event = MEMORY_NONE;
    bool read_completes = state.read_pending && fields.rd;
    bool write_completes = state.write_pending && fields.wr;
    // The memory has 41 words; nothing outside it may be touched.
    if ((read_completes || write_completes) && state.mar > LAST_DATA_WORD)
        fatal_error("Memory address %d is outside memory 0 to 40\n", state.mar);
    if (read_completes) {
        outcome.memory_event = MEMORY_READ;
        state.mbr = memory[state.mar];
        state.read_pending = 0;
    } else {
        state.read_pending = fields.rd;
    }
    if (write_completes) {
        outcome.memory_event = MEMORY_WRITE;
        memory[state.mar] = state.mbr;
        state.write_pending = 0;
    } else {
        state.write_pending = fields.wr;
    }
    if constexpr (TRACED) {
        trace[m.cycles] = profile_trace_entry(m, outcome);
    } else if constexpr (REPORTED) {
        if (profile_on) profile_cycle(profile, m, outcome);
    } else if (counts) {
        profile_cycle(*counts, m, outcome);
    }
    if (REPORTED) report_subcycle4(m, outcome);
}

void execute_subcycle4(MachineState& m) { subcycle4_step(m); }

template <bool REPORTED = true, bool TRACED = false>
STEP_INLINED static inline void cycle_steps(MachineState& m, Profile* counts = nullptr, uint64_t* trace = nullptr) {
    fetch_step<REPORTED>(m);
    decode_step<REPORTED>(m);
    subcycle3_step<REPORTED>(m);
    subcycle4_step<REPORTED, TRACED>(m, counts, trace);
}

// The web build has the whole cycle twice, each copy with every step and
// report inlined (see execute_unpaused_cycle). Elsewhere it is the four
// calls, so that each step keeps its one copy.
void execute_cycle(MachineState& m) {
#ifdef __EMSCRIPTEN__
    cycle_steps(m);
#else
    fetch_microinstruction(m);
    decode_microinstruction(m);
    execute_subcycle3(m);
    execute_subcycle4(m);
#endif
}

// In the web build a copy of its own: a wait inside execute_cycle needs
// ASYNCIFY's bookkeeping in it, and this copy, which no wait can reach,
// does without.
void execute_unpaused_cycle(MachineState& m) {
#ifdef __EMSCRIPTEN__
    cycle_steps(m);
#else
    execute_cycle(m);
#endif
}

// The one loop of cycles, for each kind of cycle. The web build's unpaused
// cycles have their own copy of the cycle (see execute_unpaused_cycle);
// silent ones have no reports at all.
template <CycleKind KIND>
STEP_INLINED static inline uint64_t cycle_loop(MachineState& m, uint64_t count, const uint8_t& stop,
                                              Profile* counts = nullptr, uint64_t* trace = nullptr) {
    uint64_t left = count;
    while (left != 0 && m.mpc < m.store.micro_count) {
        if (KIND == CYCLES_UNPAUSED)
            execute_unpaused_cycle(m);
        else if (KIND == CYCLES_SILENT)
            cycle_steps<false>(m, counts);
        else if (KIND == CYCLES_TRACED)
            cycle_steps<false, true>(m, nullptr, trace);
        else
            execute_cycle(m);
        m.cycles++;
        left--;
        if (stop) break;
    }
    return count - left;
}

uint64_t run_cycles(MachineState& m, uint64_t count, const uint8_t& stop) {
    return cycle_loop<CYCLES_REPORTED>(m, count, stop);
}

// Neither of these two is inlined into the run loop: in the web build the
// unpaused cycles must stay out of the functions ASYNCIFY instruments, and
// a second whole cycle there would leave less of the reported one inlined.
[[gnu::noinline]] uint64_t run_unpaused_cycles(MachineState& m, uint64_t count) {
    static const uint8_t never = 0;
    return cycle_loop<CYCLES_UNPAUSED>(m, count, never);
}

[[gnu::noinline]] uint64_t run_silent_cycles(MachineState& m, uint64_t count, Profile* counts) {
    static const uint8_t never = 0;
    return cycle_loop<CYCLES_SILENT>(m, count, never, counts);
}

[[gnu::noinline]] uint64_t run_traced_cycles(MachineState& m, uint64_t count, uint64_t trace[]) {
    static const uint8_t never = 0;
    return cycle_loop<CYCLES_TRACED>(m, count, never, nullptr, trace);
}
