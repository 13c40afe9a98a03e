// SPDX-License-Identifier: MIT
#include "machine/machine.h"

#include <cstring>

#include "app/program.h"
#include "machine/instruction_set.h"
#include "profile/profile.h"
#include "screen/subcycle_display.h"

uint8_t control_store[CONTROL_STORE_ROWS * MICRO_BITS];
uint8_t microprogram_only;

uint16_t extract_field(int count, int start, const MicroBits& bits) {
    uint16_t value = bits.bit[start];
    for (int i = 1; i < count; i++) value = uint16_t(2 * value + bits.bit[start + i]);
    return value;
}

// A free run decodes the same few rows again and again, so each address
// keeps the fields of the row it last decoded, with the row they came from:
// a row that is not the same (another program, a restart) is decoded anew.
struct DecodedRow {
    bool made;
    MicroBits bits;
    MicroFields fields;
};

static DecodedRow decoded_rows[256];
static uint8_t fetched_address;

// Each step's body is inlined into the step's own function, and in the web
// build into both copies of the whole cycle (below).
#ifdef __EMSCRIPTEN__
#define STEP_INLINED [[gnu::always_inline]]
#else
#define STEP_INLINED
#endif

STEP_INLINED static inline void fetch_step(uint8_t mpc, MicroBits& bits) {
    report_subcycle1(mpc);
    fetched_address = mpc;
    memcpy(bits.bit, &control_store[mpc * MICRO_BITS], MICRO_BITS);
}

void fetch_microinstruction(uint8_t mpc, MicroBits& bits) { fetch_step(mpc, bits); }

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

STEP_INLINED static inline void decode_step(const Word registers[], const MicroBits& bits, DatapathState& state,
                                            MicroFields& fields) {
    DecodedRow& decoded = decoded_rows[fetched_address];
    if (!decoded.made || !same_bits(decoded.bits, bits)) {
        decode_fields(bits, decoded.fields);
        decoded.bits = bits;
        decoded.made = true;
    }
    fields = decoded.fields;
    // Entries above 1 can make a register number that has no register.
    if (fields.a >= REGISTER_COUNT) fatal_error("Illegal value of A field: %d\n", fields.a);
    if (fields.b >= REGISTER_COUNT) fatal_error("Illegal value of B field: %d\n", fields.b);
    state.a_latch = registers[fields.a];
    state.b_latch = registers[fields.b];
    report_subcycle2(state, fields);
}

void decode_microinstruction(const Word registers[], const MicroBits& bits, DatapathState& state,
                             MicroFields& fields) {
    decode_step(registers, bits, state, fields);
}

static bool access_continues(const DatapathState& state, const MicroFields& fields) {
    return (state.write_pending && fields.wr) || (state.read_pending && fields.rd);
}

// The B latch as the ALU reads it, in a register. Left alone, the compiler
// adds or ands straight from memory with a load of 4 bytes, which cannot
// take the latch from the 2-byte store the decode has just made, and waits
// until the store reaches the cache: a tenth of a free run's time.
static inline Word latch_in_register(Word latch) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+r"(latch));
#endif
    return latch;
}

STEP_INLINED static inline void subcycle3_step(DatapathState& state, const MicroFields& fields) {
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
    report_subcycle3(amux_output, mar_loaded, state);
}

void execute_subcycle3(DatapathState& state, const MicroFields& fields) { subcycle3_step(state, fields); }

STEP_INLINED static inline void subcycle4_step(Word memory[], Word registers[], uint8_t& mpc, DatapathState& state,
                                               const MicroFields& fields) {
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
    if (profile_on) profile_cycle(fetched_address, mpc, outcome, state.mar, memory, registers);
    report_subcycle4(outcome, mpc, state, fields);
}

void execute_subcycle4(Word memory[], Word registers[], uint8_t& mpc, DatapathState& state,
                       const MicroFields& fields) {
    subcycle4_step(memory, registers, mpc, state, fields);
}

STEP_INLINED static inline void cycle_steps(Word memory[], Word registers[], uint8_t& mpc, MicroBits& bits,
                                            DatapathState& state, MicroFields& fields) {
    fetch_step(mpc, bits);
    decode_step(registers, bits, state, fields);
    subcycle3_step(state, fields);
    subcycle4_step(memory, registers, mpc, state, fields);
}

// The web build has the whole cycle twice, each copy with every step and
// report inlined (see execute_unpaused_cycle). Elsewhere it is the four
// calls, so that each step keeps its one copy.
void execute_cycle(Word memory[], Word registers[], uint8_t& mpc, MicroBits& bits, DatapathState& state,
                   MicroFields& fields) {
#ifdef __EMSCRIPTEN__
    cycle_steps(memory, registers, mpc, bits, state, fields);
#else
    fetch_microinstruction(mpc, bits);
    decode_microinstruction(registers, bits, state, fields);
    execute_subcycle3(state, fields);
    execute_subcycle4(memory, registers, mpc, state, fields);
#endif
}

// In the web build a copy of its own: a wait inside execute_cycle needs
// ASYNCIFY's bookkeeping in it, and this copy, which no wait can reach,
// does without.
void execute_unpaused_cycle(Word memory[], Word registers[], uint8_t& mpc, MicroBits& bits, DatapathState& state,
                            MicroFields& fields) {
#ifdef __EMSCRIPTEN__
    cycle_steps(memory, registers, mpc, bits, state, fields);
#else
    execute_cycle(memory, registers, mpc, bits, state, fields);
#endif
}
