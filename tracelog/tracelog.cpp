#include "tracelog/tracelog.h"

#include <cstdio>
#include <cstring>

#include "app/program.h"

// A free run writes millions of lines, so the log formats its numbers itself
// into one buffer that goes out in large writes.
static FILE* trace_log;
static char log_buffer[1 << 16];
static size_t log_used;

bool open_trace_log(const char* name) {
    close_trace_log();
    trace_log = fopen(name, "w");
    log_used = 0;
    return trace_log != nullptr;
}

void flush_trace_log() {
    if (trace_log && log_used) fwrite(log_buffer, 1, log_used, trace_log);  // failed writes are not detected
    log_used = 0;
    if (trace_log) fflush(trace_log);
}

void close_trace_log() {
    if (!trace_log) return;
    flush_trace_log();
    fclose(trace_log);
    trace_log = nullptr;
}

static void make_room(size_t size) {
    if (log_used + size > sizeof log_buffer) {
        if (trace_log) fwrite(log_buffer, 1, log_used, trace_log);
        log_used = 0;
    }
}

static void put_text(const char* text) {
    size_t length = strlen(text);
    make_room(length);
    memcpy(log_buffer + log_used, text, length);
    log_used += length;
}

template <size_t N>
static void put(const char (&text)[N]) {
    make_room(N - 1);
    memcpy(log_buffer + log_used, text, N - 1);
    log_used += N - 1;
}

static void put_number(int value) {
    char digits[12];
    int count = 0;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    make_room(count + 1);
    if (value < 0) log_buffer[log_used++] = '-';
    while (count) log_buffer[log_used++] = digits[--count];
}

void log_dump_state(const Word memory[], const Word registers[]) {
    put("Data area of memory:\n");
    for (int i = FIRST_DATA_WORD; i <= LAST_DATA_WORD; i++) {
        put("   Memory[");
        put_number(i);
        put("] = ");
        put_number(memory[i]);
        put("\n");
    }
    put("\nRegisters:\n");
    for (int i = 0; i < REGISTER_COUNT; i++) {
        put("   Reg[");
        put_number(i);
        put("] = ");
        put_number(registers[i]);
        put("\n");
    }
}

void log_banner() { put("Mic1 Simulator Begins\n\n"); }

void log_source_line() {
    if (microprogram_only)
        put("Source file contains a Mic1 microprogram\n\n");
    else
        put("Source file contains a Mac1 machine language program\n\n");
}

void log_start_dump(const Word memory[], const Word registers[]) {
    log_dump_state(memory, registers);
    put("\n");
}

void log_fetch(uint8_t mpc) {
    put("Subcycle 1: Fetch microinstruction ");
    put_number(mpc);
    put("\n\n");
}

static void put_field(const char* value_line, int value) {
    put_text(value_line);
    put_number(value);
    put("  ");
}

// The value line of a field whose value has no meaning is the last thing the
// log holds: the program ends there.
static void fail_field(const char* format, int value) {
    flush_trace_log();
    fatal_error(format, value);
}

void log_decoding(const DatapathState& state, const MicroFields& fields) {
    if (!microprogram_only) return;
    static const char* const cond_text[] = {"(no jump will be done)\n", "(will jump if N = 1)\n",
                                            "(will jump if Z = 1)\n", "(will jump unconditionally)\n"};
    static const char* const alu_text[] = {"(ALU will add)\n", "(ALU will do boolean AND)\n",
                                           "(ALU will pass the left input)\n", "(ALU will NOT the left input)\n"};
    static const char* const sh_text[] = {"(no shift will be done)\n", "(will right shift 1 bit)\n",
                                          "(will left shift 1 bit)\n"};
    put("Subcycle 2: Decoding begins\n");
    put_field("   AMUX field = ", fields.amux);
    put_text(fields.amux ? "(AMUX will select MBR register)\n" : "(AMUX will select A latch)\n");
    put_field("   COND field = ", fields.cond);
    if (fields.cond > 3) fail_field("Illegal value of COND field: %d\n", fields.cond);
    put_text(cond_text[fields.cond]);
    put_field("   ALU field = ", fields.alu);
    if (fields.alu > 3) fail_field("Illegal value of ALU field: %d\n", fields.alu);
    put_text(alu_text[fields.alu]);
    put_field("   SH field = ", fields.sh);
    if (fields.sh > 2) fail_field("Illegal value of SH field: %d\n", fields.sh);
    put_text(sh_text[fields.sh]);
    put_field("   MBR field = ", fields.mbr);
    put_text(fields.mbr ? "(will load the MBR)\n" : "(will not load the MBR)\n");
    put_field("   MAR field = ", fields.mar);
    put_text(fields.mar ? "(will load the MAR)\n" : "(will not load the MAR)\n");
    put_field("   RD field = ", fields.rd);
    put_text(fields.rd ? "(will assert READ signal)\n" : "(will not assert READ signal)\n");
    put_field("   WR field = ", fields.wr);
    put_text(fields.wr ? "(will assert WRITE signal)\n" : "(will not assert WRITE signal)\n");
    put_field("   ENC field = ", fields.enc);
    put_text(fields.enc ? "(will load a register from C bus)\n" : "(will not load a register from C bus)\n");
    put("   C field = ");
    put_number(fields.c);
    put("\n   B field = ");
    put_number(fields.b);
    put("\n   A field = ");
    put_number(fields.a);
    put("\n   ADDR field = ");
    put_number(fields.addr);
    put("\n   A Bus value = ");
    put_number(state.a_latch);
    put("\n   B Bus value = ");
    put_number(state.b_latch);
    put("\n\n");
}

void log_subcycle3(Word amux_output, uint8_t mar_loaded, const DatapathState& state) {
    if (!microprogram_only) return;
    put("Subcycle 3:\n   Left ALU input = ");
    put_number(amux_output);
    put("\n");
    if (mar_loaded) {
        put("   Load MAR register with ");
        put_number(state.mar);
        put("\n");
    }
    put("   ALU output = ");
    put_number(state.alu_out);
    put("\n   C Bus (shifter output) = ");
    put_number(state.c_bus);
    put("\n\n");
}

void log_subcycle4_heading() { put("Subcycle 4:\n"); }

void log_register_load(uint8_t reg, Word value) {
    put("   Load register ");
    put_number(reg);
    put(" with ");
    put_number(value);
    put("\n");
}

void log_mbr_load(Word value) {
    if (!microprogram_only) return;
    put("   Load MBR with ");
    put_number(value);
    put("\n");
}

void log_flags_and_jump(const CycleOutcome& outcome, uint8_t new_mpc) {
    if (!microprogram_only) return;
    put("   Z (zero flag) = ");
    put_number(outcome.z);
    put("\n   N (negative flag) = ");
    put_number(outcome.n);
    put("\n");
    if (outcome.jumped) {
        put("   Jump to microinstruction # ");
        put_number(new_mpc);
        put("\n");
    } else {
        put("   No jump in the microinstructions\n");
    }
}

void log_mpc(uint8_t new_mpc) {
    put("   MPC changed to ");
    put_number(new_mpc);
    put("\n");
}

void log_memory_event(const CycleOutcome& outcome, const DatapathState& state) {
    if (outcome.memory_event == MEMORY_READ) {
        put("   ");
        put_number(state.mbr);
        put(" read into MBR register from memory location ");
        put_number(state.mar);
        put("\n");
    } else if (outcome.memory_event == MEMORY_WRITE) {
        put("   ");
        put_number(state.mbr);
        put(" written to memory location ");
        put_number(state.mar);
        put("\n");
    }
}

void log_cycle_end() { put("\n"); }

void log_end(const Word memory[], const Word registers[]) {
    put("At the end we have:\n\n");
    log_dump_state(memory, registers);
}
