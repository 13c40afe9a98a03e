// SPDX-License-Identifier: MIT
#include "profile/profile.h"

#include <cstring>

uint8_t profile_on;
Profile profile;

// The first instruction of the table that a word's high byte can be, so
// that a fetch looks at one entry instead of the whole table.
static uint8_t first_candidate[256];
static bool candidates_made;

static void make_candidates() {
    for (int high = 0; high < 256; high++) {
        first_candidate[high] = PROFILE_OTHER_OPCODE;
        for (int i = 0; i < MAC1_INSTRUCTION_COUNT; i++) {
            const Mac1Instruction& instruction = mac1_instructions[i];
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
        if ((bits & ~operand_mask(instruction.operand)) == instruction.bits) return candidate;
    }
    const Mac1Instruction* instruction = decode_mac1_word(bits);
    return instruction ? int(instruction - mac1_instructions) : PROFILE_OTHER_OPCODE;
}

// The Mac-1 instruction that r0 names, starting with the next cycle.
static void open_mac1(const Word memory[], const Word registers[]) {
    Word pc = registers[0];
    bool in_memory = pc >= 0 && pc < MEMORY_WORDS;
    profile.open = 1;
    profile.open_address = uint8_t(in_memory ? pc : PROFILE_OTHER_ADDRESS);
    if (!in_memory) {
        profile.open_opcode = PROFILE_OTHER_OPCODE;
    } else if (profile.address_word[pc] == memory[pc] && profile.by_address[pc].executions) {
        // The word this address held at its last fetch, most often.
        profile.open_opcode = profile.address_opcode[pc];
    } else {
        profile.address_word[pc] = memory[pc];
        profile.open_opcode = uint8_t(profile_opcode(memory[pc]));
    }
    profile.open_since = profile.cycles;
    profile.address_opcode[profile.open_address] = profile.open_opcode;
}

void profile_start(uint8_t micro_count, const Word memory[], const Word registers[]) {
    memset(&profile, 0, sizeof profile);
    profile.micro_count = micro_count;
    profile.mac1_program = !microprogram_only;
    // The first cycle fetches microinstruction 0.
    if (profile.mac1_program) open_mac1(memory, registers);
}

static inline void add_cost(Mac1Cost& cost, uint64_t cycles) {
    if (cost.executions == 0 || cycles < cost.fewest) cost.fewest = cycles;
    if (cycles > cost.most) cost.most = cycles;
    cost.executions++;
    cost.cycles += cycles;
}

// An instruction that has had no cycle yet (the run stopped as it was
// fetched) has not started.
static void close_open(Profile& p) {
    uint64_t cycles = p.cycles - p.open_since;
    if (p.open && cycles > 0) {
        add_cost(p.by_address[p.open_address], cycles);
        add_cost(p.by_opcode[p.open_opcode], cycles);
    }
    p.open = 0;
}

void profile_next_mac1(const Word memory[], const Word registers[]) {
    close_open(profile);
    open_mac1(memory, registers);
}

void profile_settled(const Profile& counting, Profile& settled) {
    if (&settled != &counting) settled = counting;
    close_open(settled);
}

static const char* opcode_name(int opcode) {
    return opcode == PROFILE_OTHER_OPCODE ? "other" : mac1_instructions[opcode].mnemonic;
}

static void put_cost(FILE* out, const Mac1Cost& cost) {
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
        fprintf(out, "%d,%llu,%llu\n", w, (unsigned long long)p.memory_reads[w],
                (unsigned long long)p.memory_writes[w]);
    return fflush(out) == 0 && !ferror(out);
}
