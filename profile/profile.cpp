// SPDX-License-Identifier: MIT
#include "profile/profile.h"

#include <cstring>

// Keeps the running program's profile and does the work that the counting of single cycles leaves
// out. A start clears the counts and opens the first Mac-1 instruction; later fetches close one
// instruction and open the next, adding its cycles to a cost per address and opcode. Settling ends
// the instruction under way and sums those costs per address and per opcode. The CSV writer prints
// these sums, so it needs a settled profile.
uint8_t profile_on;
Profile profile;
uint32_t profile_pass;
static uint64_t furthest_cycle;

// furthest_cycle is brought up to date only when a pass starts or is replayed, so the count under
// way may already be past it.
uint64_t profile_furthest_cycle() { return profile.cycles > furthest_cycle ? profile.cycles : furthest_cycle; }

// The first instruction of the table that a word's high byte can be, so
// that a fetch looks at one entry instead of the whole table.
static uint8_t first_candidate[256];
static bool candidates_made;

// The first match in table order wins, and a high byte that fits no instruction keeps
// PROFILE_OTHER_OPCODE.
static void make_candidates() {
    for (int high = 0; high < 256; high++) {
        first_candidate[high] = PROFILE_OTHER_OPCODE;
        for (int i = 0; i < MAC1_INSTRUCTION_COUNT; i++) {
            const Mac1Instruction& instruction = mac1_instructions[i];
            // The opcode bits within the high byte. With an operand mask of 0x0FFF this is 0xF000,
            // so all sixteen high bytes that share their top four bits find that instruction.
            uint16_t fixed = uint16_t(~operand_mask(instruction.operand) & 0xFF00);
            if ((uint16_t(high << 8) & fixed) == (instruction.bits & fixed)) {
                first_candidate[high] = uint8_t(i);
                break;
            }
        }
    }
    candidates_made = true;
}

int profile_opcode(Word word) {
    if (!candidates_made) make_candidates();
    uint16_t bits = uint16_t(word);
    int candidate = first_candidate[bits >> 8];
    if (candidate != PROFILE_OTHER_OPCODE) {
        const Mac1Instruction& instruction = mac1_instructions[candidate];
        // The candidate was matched on the high byte alone, so the low byte's opcode bits are
        // tested here. If they differ, another instruction may share the high byte, and the whole
        // table decides.
        if ((bits & ~operand_mask(instruction.operand)) == instruction.bits) return candidate;
    }
    const Mac1Instruction* instruction = decode_mac1_word(bits);
    return instruction ? int(instruction - mac1_instructions) : PROFILE_OTHER_OPCODE;
}

// The Mac-1 instruction that r0 names, starting with the next cycle.
static void open_mac1(Profile& p, const Word memory[], const Word registers[]) {
    Word pc = registers[0];
    bool in_memory = pc >= 0 && pc < MEMORY_WORDS;
    p.open = 1;
    p.open_address = uint8_t(in_memory ? pc : PROFILE_OTHER_ADDRESS);
    if (!in_memory) {
        p.open_opcode = PROFILE_OTHER_OPCODE;
    } else if (p.address_word[pc] == (uint16_t(memory[pc]) | FETCHED_WORD)) {
        p.open_opcode = p.address_opcode[pc];
    } else {
        // Bit 16 lies above the word, so a fetched zero is kept as 0x10000 and differs from the 0
        // of an address not fetched yet.
        p.address_word[pc] = uint16_t(memory[pc]) | FETCHED_WORD;
        p.open_opcode = uint8_t(profile_opcode(memory[pc]));
    }
    // The cycle that led here is already counted. Opened at 10 and followed by a fetch at 18, the
    // instruction costs 8 cycles.
    p.open_since = p.cycles;
    p.address_opcode[p.open_address] = p.open_opcode;
}

void profile_open_mac1(Profile& p, const Word memory[], const Word registers[]) { open_mac1(p, memory, registers); }

void profile_begin(Profile& p, const ControlStore& store, const Word memory[], const Word registers[]) {
    // This also clears address_word, so no opcode found in an earlier run is reused.
    memset(&p, 0, sizeof p);
    p.micro_count = store.micro_count;
    memcpy(p.start_memory, memory, sizeof p.start_memory);
    memcpy(p.start_registers, registers, sizeof p.start_registers);
    for (auto& costs : p.by_address_and_opcode)
        for (Mac1Cost& cost : costs) cost.fewest = UINT64_MAX;
    p.mac1_program = !store.microprogram_only;
    // The first cycle fetches microinstruction 0.
    if (p.mac1_program) open_mac1(p, memory, registers);
}

void profile_start(const ControlStore& store, const Word memory[], const Word registers[], bool replay) {
    if (replay) {
        // Must come before profile_begin, which sets profile.cycles to 0. After a step back from
        // cycle 500 the count restarts, but the furthest cycle stays 500.
        furthest_cycle = profile_furthest_cycle();
    } else {
        furthest_cycle = 0;
        profile_pass++;
    }
    profile_begin(profile, store, memory, registers);
}

// fewest starts at its greatest value (profile_begin), so that the first
// execution needs no test of its own.
static inline void add_cost(Mac1Cost& cost, uint64_t cycles) {
    if (cycles < cost.fewest) cost.fewest = cycles;
    if (cycles > cost.most) cost.most = cycles;
    cost.executions++;
    cost.cycles += cycles;
}

// An instruction that has had no cycle yet (the run stopped as it was
// fetched) has not started.
static void close_open(Profile& p) {
    uint64_t cycles = p.cycles - p.open_since;
    if (p.open && cycles > 0) add_cost(p.by_address_and_opcode[p.open_address][p.open_opcode], cycles);
    p.open = 0;
}

// Given the same profile twice, it settles in place. Do that only when counting is over:
// profile_next_mac1 does not test open and would add the closed instruction's cycles again.
void profile_settled(const Profile& counting, Profile& settled) {
    if (&settled != &counting) settled = counting;
    close_open(settled);
    // The copy may bring sums from an earlier settling, which would otherwise be counted twice.
    memset(settled.by_address, 0, sizeof settled.by_address);
    memset(settled.by_opcode, 0, sizeof settled.by_opcode);
    for (int slot = 0; slot < PROFILE_ADDRESS_SLOTS; slot++) {
        for (int op = 0; op < PROFILE_OPCODES; op++) {
            const Mac1Cost& cost = settled.by_address_and_opcode[slot][op];
            if (cost.executions == 0) continue;
            for (Mac1Cost* sum : {&settled.by_address[slot], &settled.by_opcode[op]}) {
                // The sums start at 0, not at the greatest value, so the first cost must set
                // fewest: costs of 9 and then 7 take it from 0 to 9 to 7.
                if (sum->executions == 0 || cost.fewest < sum->fewest) sum->fewest = cost.fewest;
                if (cost.most > sum->most) sum->most = cost.most;
                sum->executions += cost.executions;
                sum->cycles += cost.cycles;
            }
        }
    }
}

static const char* opcode_name(int opcode) {
    return opcode == PROFILE_OTHER_OPCODE ? "other" : mac1_instructions[opcode].mnemonic;
}

static void put_cost(FILE* out, const Mac1Cost& cost) {
    // Without executions there is no mean to divide for; the empty fields keep the row's five
    // columns.
    if (cost.executions == 0) {
        fputs(",0,0,,,\n", out);
        return;
    }
    fprintf(out, ",%llu,%llu,%llu,%.2f,%llu\n", (unsigned long long)cost.executions,
            (unsigned long long)cost.cycles, (unsigned long long)cost.fewest,
            double(cost.cycles) / double(cost.executions), (unsigned long long)cost.most);
}

bool write_profile_csv(FILE* out, const Profile& p) {
    fputs("microinstruction,executions,percent,taken\n", out);
    for (int a = 0; a < p.micro_count; a++)
        fprintf(out, "%d,%llu,%.2f,%llu\n", a, (unsigned long long)p.micro_executions[a],
                p.cycles ? 100.0 * double(p.micro_executions[a]) / double(p.cycles) : 0.0,
                (unsigned long long)p.micro_taken[a]);

    // The program's words always; a data word or an r0 outside the memory
    // when the run executed one.
    fputs("\nmac1_address,opcode,executions,cycles,min,mean,max\n", out);
    if (p.mac1_program) {
        for (int slot = 0; slot < PROFILE_ADDRESS_SLOTS; slot++) {
            const Mac1Cost& cost = p.by_address[slot];
            if (slot >= FIRST_DATA_WORD && cost.executions == 0) continue;
            if (slot == PROFILE_OTHER_ADDRESS)
                fputs("other,", out);
            else
                fprintf(out, "%d,", slot);
            // The opcode is the one last fetched here, while the cost covers every opcode the
            // address held. An address never executed gets an empty name, since its 0 would name
            // the table's first instruction.
            if (cost.executions > 0) fputs(opcode_name(p.address_opcode[slot]), out);
            put_cost(out, cost);
        }
    }

    fputs("\nopcode,executions,cycles,min,mean,max\n", out);
    if (p.mac1_program) {
        for (int op = 0; op < PROFILE_OPCODES; op++) {
            const Mac1Cost& cost = p.by_opcode[op];
            if (op == PROFILE_OTHER_OPCODE && cost.executions == 0) continue;
            fputs(opcode_name(op), out);
            put_cost(out, cost);
        }
    }

    fputs("\nmemory_address,reads,writes\n", out);
    for (int w = 0; w < MEMORY_WORDS; w++)
        fprintf(out, "%d,%llu,%llu\n", w, (unsigned long long)p.memory_accesses[MEMORY_READ][w],
                (unsigned long long)p.memory_accesses[MEMORY_WRITE][w]);
    // Flushing first brings out errors in text still buffered; ferror then reports those of
    // earlier writes.
    return fflush(out) == 0 && !ferror(out);
}
