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
#include <string>

#include "app/step_history.h"
#include "machine/machine.h"
#include "profile/profile.h"
#include "web/json_number.h"

namespace {

// Cycles the timeline holds: more than a Mac-1 program's log reaches
// before the page's bound stops it.
constexpr uint64_t TRACE_CYCLES = uint64_t(1) << 22;

// The counts as doubles, where profile.js reads them (web_profile_layout
// tells it): four single numbers, then the tables.
constexpr int MICRO_ROWS = int(sizeof(Profile::micro_executions) / sizeof(uint64_t));
constexpr int AT_EXECUTIONS = 4;
constexpr int AT_TAKEN = AT_EXECUTIONS + MICRO_ROWS;
constexpr int AT_READS = AT_TAKEN + MICRO_ROWS;
constexpr int AT_WRITES = AT_READS + MEMORY_WORDS;
constexpr int AT_BY_ADDRESS = AT_WRITES + MEMORY_WORDS;
constexpr int AT_BY_OPCODE = AT_BY_ADDRESS + 4 * PROFILE_ADDRESS_SLOTS;
constexpr int AT_ADDRESS_OPCODE = AT_BY_OPCODE + 4 * PROFILE_OPCODES;
constexpr int SETTLED_SIZE = AT_ADDRESS_OPCODE + PROFILE_ADDRESS_SLOTS;
double settled_numbers[SETTLED_SIZE];
std::string layout_text;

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

// Where web_profile_settled puts each count, and the tables' sizes, as a
// JSON object: profile.js takes the layout from here, never from a copy.
EMSCRIPTEN_KEEPALIVE const char* web_profile_layout() {
    std::string& out = layout_text;
    out = "{";
    add_json_number(out, "cycles", 0);
    add_json_number(out, "microCount", 1);
    add_json_number(out, "mac1", 2);
    add_json_number(out, "pass", 3);
    add_json_number(out, "executions", AT_EXECUTIONS);
    add_json_number(out, "taken", AT_TAKEN);
    add_json_number(out, "reads", AT_READS);
    add_json_number(out, "writes", AT_WRITES);
    add_json_number(out, "byAddress", AT_BY_ADDRESS);
    add_json_number(out, "byOpcode", AT_BY_OPCODE);
    add_json_number(out, "addressOpcode", AT_ADDRESS_OPCODE);
    add_json_number(out, "size", SETTLED_SIZE);
    add_json_number(out, "microRows", MICRO_ROWS);
    add_json_number(out, "memoryWords", MEMORY_WORDS);
    add_json_number(out, "mac1Words", FIRST_DATA_WORD);
    add_json_number(out, "addressSlots", PROFILE_ADDRESS_SLOTS);
    add_json_number(out, "opcodes", PROFILE_OPCODES);
    out += "}";
    return out.c_str();
}

EMSCRIPTEN_KEEPALIVE const double* web_profile_settled() {
    Profile settled;
    profile_settled(profile, settled);
    double* numbers = settled_numbers;
    numbers[0] = double(settled.cycles);
    numbers[1] = settled.micro_count;
    numbers[2] = settled.mac1_program;
    numbers[3] = double(profile_pass);
    for (int r = 0; r < MICRO_ROWS; r++) {
        numbers[AT_EXECUTIONS + r] = double(settled.micro_executions[r]);
        numbers[AT_TAKEN + r] = double(settled.micro_taken[r]);
    }
    for (int w = 0; w < MEMORY_WORDS; w++) {
        numbers[AT_READS + w] = double(settled.memory_accesses[MEMORY_READ][w]);
        numbers[AT_WRITES + w] = double(settled.memory_accesses[MEMORY_WRITE][w]);
    }
    auto put_costs = [numbers](int from, const Mac1Cost* costs, int count) {
        for (int i = 0; i < count; i++) {
            double* at = numbers + from + 4 * i;
            at[0] = double(costs[i].executions);
            at[1] = double(costs[i].cycles);
            at[2] = double(costs[i].fewest);
            at[3] = double(costs[i].most);
        }
    };
    put_costs(AT_BY_ADDRESS, settled.by_address, PROFILE_ADDRESS_SLOTS);
    put_costs(AT_BY_OPCODE, settled.by_opcode, PROFILE_OPCODES);
    for (int s = 0; s < PROFILE_ADDRESS_SLOTS; s++) numbers[AT_ADDRESS_OPCODE + s] = settled.address_opcode[s];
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
