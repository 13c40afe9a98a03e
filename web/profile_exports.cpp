// SPDX-License-Identifier: MIT
// What the page's profile and timeline read (web/js/profile.js): the
// counts, settled into numbers JavaScript reads at once, the trace of the
// run a cycle an entry, and the jump to a cycle through the step back.
//
// The trace is not written by the run: a free run would pay for it in each
// cycle. The timeline asks for it when it draws, and a machine of its own
// runs the pass again from its start in traced cycles, as far as the run has
// reached, going on from where it stopped while the pass is the same: the
// machine's cycles are the same for the same start, whatever keys were
// pressed.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>

#include "app/step_history.h"
#include "machine/machine.h"
#include "profile/profile.h"

namespace {

// Cycles the timeline holds: more than a Mac-1 program's log reaches
// before the page's bound stops it.
constexpr uint64_t TRACE_CYCLES = uint64_t(1) << 22;

// The counts as doubles, in the order profile.js reads them.
constexpr int SETTLED_SIZE = 4 + 2 * 256 + 2 * MEMORY_WORDS + 4 * PROFILE_ADDRESS_SLOTS + 4 * PROFILE_OPCODES +
                             PROFILE_ADDRESS_SLOTS;
double settled_numbers[SETTLED_SIZE];

uint64_t* trace;
MachineState shadow;
uint64_t shadow_cycles;
uint32_t shadow_pass;
bool shadow_made;

}  // namespace

extern "C" {

// Counting, from the first program on; the trace's memory is taken when
// the timeline first draws.
EMSCRIPTEN_KEEPALIVE int web_profile_install() {
    profile_on = 1;
    return 1;
}

// Counting off, for the benchmark that measures what it costs.
EMSCRIPTEN_KEEPALIVE void web_profile_counting(int on) { profile_on = on ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE const double* web_profile_settled() {
    Profile settled;
    profile_settled(profile, settled);
    double* at = settled_numbers;
    *at++ = double(settled.cycles);
    *at++ = settled.micro_count;
    *at++ = settled.mac1_program;
    *at++ = double(profile_pass);
    for (uint64_t n : settled.micro_executions) *at++ = double(n);
    for (uint64_t n : settled.micro_taken) *at++ = double(n);
    for (uint64_t n : settled.memory_accesses[MEMORY_READ]) *at++ = double(n);
    for (uint64_t n : settled.memory_accesses[MEMORY_WRITE]) *at++ = double(n);
    for (const Mac1Cost* costs : {settled.by_address, settled.by_opcode}) {
        int count = costs == settled.by_address ? PROFILE_ADDRESS_SLOTS : PROFILE_OPCODES;
        for (int i = 0; i < count; i++) {
            *at++ = double(costs[i].executions);
            *at++ = double(costs[i].cycles);
            *at++ = double(costs[i].fewest);
            *at++ = double(costs[i].most);
        }
    }
    for (uint8_t opcode : settled.address_opcode) *at++ = opcode;
    return settled_numbers;
}

EMSCRIPTEN_KEEPALIVE const uint64_t* web_profile_trace() { return trace; }

// Makes the trace hold the pass as far as it has reached (at most
// TRACE_CYCLES); returns its entries. Only between turns of the run: never
// past the cycles the run completed, so the shadow meets no fault.
EMSCRIPTEN_KEEPALIVE double web_profile_trace_length() {
    if (!profile_on) return 0;
    if (!trace) trace = static_cast<uint64_t*>(malloc(TRACE_CYCLES * sizeof(uint64_t)));
    if (!trace) return 0;
    uint64_t wanted = profile_furthest_cycle();
    if (wanted > TRACE_CYCLES) wanted = TRACE_CYCLES;
    if (!shadow_made || shadow_pass != profile_pass) {
        shadow = MachineState{};
        shadow.store = machine.store;
        memcpy(shadow.memory, profile.start_memory, sizeof shadow.memory);
        memcpy(shadow.registers, profile.start_registers, sizeof shadow.registers);
        shadow_cycles = 0;
        shadow_pass = profile_pass;
        shadow_made = true;
    }
    if (wanted > shadow_cycles) shadow_cycles += run_traced_cycles(shadow, wanted - shadow_cycles, trace);
    return double(shadow_cycles);
}
EMSCRIPTEN_KEEPALIVE const Word* web_profile_start_memory() { return profile.start_memory; }
EMSCRIPTEN_KEEPALIVE const Word* web_profile_start_registers() { return profile.start_registers; }
EMSCRIPTEN_KEEPALIVE const char* web_opcode_name(int opcode) {
    return opcode >= 0 && opcode < MAC1_INSTRUCTION_COUNT ? mac1_instructions[opcode].mnemonic : "other";
}

// The next step back goes to the cycle pause of cycle n (0: the start
// pause), which the pass has reached. False when it has not.
EMSCRIPTEN_KEEPALIVE int web_choose_cycle(double n) {
    if (!(n >= 0) || n > double(profile_furthest_cycle())) return 0;
    choose_step_back_target(4 * uint64_t(n));
    return 1;
}

}  // extern "C"
