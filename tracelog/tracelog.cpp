// SPDX-License-Identifier: MIT
#include "tracelog/tracelog.h"

#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "tracelog/log_output.h"

// A free run writes millions of lines, so the log formats its numbers itself
// into one buffer that goes out in large writes. Each log step first makes
// room for the most it can write and then appends without further checks.
//
// The writes are whole blocks of LOG_BLOCK bytes at offsets of the file that
// are multiples of LOG_BLOCK: a write that begins or ends inside a page of
// the file costs the system more (docs/bench.md). A step may run past the
// block; what it wrote beyond goes to the front of the next buffer, which
// the output lends as it takes the block.
constexpr size_t LOG_BLOCK = LOG_OUTPUT_BLOCK;
// More than any one step writes, with the padding of its last piece: the
// decoding block is about 700 bytes.
constexpr size_t STEP_ROOM = 1024;
static_assert(LOG_BLOCK + STEP_ROOM <= LOG_OUTPUT_BUFFER);
static_assert(4 * STEP_ROOM <= MOST_LOG_BYTES_A_CYCLE, "a cycle is four steps");

// The log's section: its cursor in the buffer and its file. Only this file
// changes it.
struct LogCursor {
    bool open;
    // The messages name the log as these two, one after the other.
    const char* shown_prefix;
    const char* shown_name;
    // Set while the log closes for a program that ends with another error.
    bool closing_after_error;
    char* buffer;
    // Where the next step writes, and where the current block of the file
    // ends: LOG_BLOCK bytes from the buffer's start, or fewer after a flush
    // at a wait wrote out part of the block.
    char* at;
    char* block_end;
    bool word_texts_made;
};

static LogCursor fresh_cursor() {
    char* buffer = log_output_buffer();
    return {false, nullptr, nullptr, false, buffer, buffer, buffer + LOG_BLOCK, false};
}

static LogCursor cursor = fresh_cursor();

static void write_buffer();
static void make_word_texts();

bool open_trace_log(const char* name, const char* argument, bool named_path) {
    // A run that starts again writes out the last one's lines as a close
    // would, and keeps its output: no other run may take the log meanwhile.
    if (cursor.open) flush_trace_log();
    if (!cursor.word_texts_made) make_word_texts();
    cursor.shown_prefix = named_path ? "" : "MIC1.L";
    cursor.shown_name = named_path ? name : argument;
    cursor.open = open_log_output(name, named_path);
    cursor.buffer = log_output_buffer();
    cursor.at = cursor.buffer;
    cursor.block_end = cursor.buffer + LOG_BLOCK;
    return cursor.open;
}

static void report_write_failure() {
    if (!cursor.closing_after_error)
        fatal_error("Cannot write output log file %s%s\n", cursor.shown_prefix, cursor.shown_name);
}

// The log is given up before the program ends, so that the end does not
// come back here to write it again; what reached the file stays there.
static void fail_log_write() {
    cursor.open = false;
    cursor.at = cursor.buffer;
    close_log_output();
    report_write_failure();
}

static void write_bytes(const char* bytes, size_t count) {
    if (cursor.open && count && !write_log_output(bytes, count)) fail_log_write();
}

// Writes out the block that the buffer completes. Out of line: the steps
// that look for a full block stay small enough for the cycle to inline.
[[gnu::noinline]] static void write_block() {
    write_bytes(cursor.buffer, size_t(cursor.block_end - cursor.buffer));
    char* next = log_output_buffer();
    size_t rest = 0;  // closed or given up: the lines go nowhere
    if (cursor.open) {
        rest = size_t(cursor.at - cursor.block_end);
        memmove(next, cursor.block_end, rest);
    }
    cursor.buffer = next;
    cursor.at = next + rest;
    cursor.block_end = next + LOG_BLOCK;
}

// Writes out everything; the next block ends where the current one does.
static void write_buffer() {
    if (cursor.at >= cursor.block_end) write_block();
    write_bytes(cursor.buffer, size_t(cursor.at - cursor.buffer));
    size_t block_left = size_t(cursor.block_end - cursor.at);
    cursor.buffer = log_output_buffer();
    cursor.at = cursor.buffer;
    cursor.block_end = cursor.buffer + block_left;
}

void flush_trace_log() {
    write_buffer();
    if (cursor.open && !flush_log_output()) fail_log_write();
}

void close_trace_log() {
    if (!cursor.open) return;
    write_buffer();
    if (!cursor.open) return;
    cursor.open = false;
    if (!close_log_output()) report_write_failure();
}

void close_trace_log_after_error() {
    cursor.closing_after_error = true;
    close_trace_log();
    cursor.closing_after_error = false;
}

// Where a step writes: at least STEP_ROOM bytes are free from here.
static inline char* step_start() {
    if (cursor.at >= cursor.block_end) write_block();
    return cursor.at;
}

static void step_end(char* end) { cursor.at = end; }

// A text longer than 32 bytes goes in moves of 16, the last overlapping the
// one before: the compiler would copy it with a string instruction, which
// takes longer to start than this takes to finish.
template <size_t N>
static inline char* put(char* at, const char (&text)[N]) {
    constexpr size_t length = N - 1;
    if constexpr (length > 32) {
        for (size_t i = 0; i + 16 < length; i += 16) memcpy(at + i, text + i, 16);
        memcpy(at + length - 16, text + length - 16, 16);
    } else {
        memcpy(at, text, length);
    }
    return at + length;
}

// A text chosen at run time, padded to a fixed size and copied whole: a copy
// of a known size is a few moves, one of a length known only at run time a
// loop. The padding lands in the room that the step has made, and the next
// piece or step writes over it.
constexpr size_t TEXT_SIZE = 64;

struct Text {
    char chars[TEXT_SIZE];
    size_t length;
};

template <size_t N>
constexpr Text text(const char (&chars)[N]) {
    static_assert(N - 1 <= TEXT_SIZE, "a longer text needs a larger TEXT_SIZE");
    Text t{};
    for (size_t i = 0; i + 1 < N; i++) t.chars[i] = chars[i];
    t.length = N - 1;
    return t;
}

static inline char* put(char* at, const Text& t) {
    memcpy(at, t.chars, TEXT_SIZE);
    return at + t.length;
}

// "%d" of every word and a newline after it, since most numbers end their
// line: 8 bytes written whole, the digits' count in the last. Made at the
// first open; before it a number writes nothing the log would keep.
struct WordText {
    char chars[7];
    uint8_t digits;
};
static_assert(sizeof(WordText) == 8);

static WordText word_texts[65536];

// Counts from 0 to 32768 in text, each value giving itself and its negative.
static void make_word_texts() {
    char text[8] = {'0', '\n'};  // the digits of value and the newline
    int count = 1;
    for (int value = 0; value <= 32768; value++) {
        if (value <= 32767) {
            WordText& t = word_texts[value];
            memcpy(t.chars, text, sizeof t.chars);
            t.digits = uint8_t(count);
        }
        if (value > 0) {
            WordText& t = word_texts[uint16_t(-value)];
            t.chars[0] = '-';
            memcpy(t.chars + 1, text, sizeof t.chars - 1);
            t.digits = uint8_t(count + 1);
        }
        int i = count - 1;
        while (i >= 0 && text[i] == '9') text[i--] = '0';
        if (i >= 0) {
            text[i]++;
        } else {
            memmove(text + 1, text, size_t(count) + 1);
            text[0] = '1';
            count++;
        }
    }
    cursor.word_texts_made = true;
}

// Writes value as "%d" does; every number in the log is a word or smaller.
static inline char* put_number(char* at, Word value) {
    const WordText& t = word_texts[uint16_t(value)];
    memcpy(at, &t, sizeof t);
    return at + t.digits;
}

// The same with the newline that ends its line.
static inline char* put_number_line(char* at, Word value) { return put_number(at, value) + 1; }

// One line of a dump: "   Memory[20] = 5\n" or "   Reg[0] = 0\n".
template <size_t N>
static void put_dump_line(const char (&name)[N], Word index, Word value) {
    char* at = step_start();
    at = put(at, name);
    at = put_number(at, index);
    at = put(at, "] = ");
    step_end(put_number_line(at, value));
}

void log_dump_state(const Word memory[], const Word registers[]) {
    step_end(put(step_start(), "Data area of memory:\n"));
    for (int i = FIRST_DATA_WORD; i <= LAST_DATA_WORD; i++) put_dump_line("   Memory[", i, memory[i]);
    step_end(put(step_start(), "\nRegisters:\n"));
    for (int i = 0; i < REGISTER_COUNT; i++) put_dump_line("   Reg[", i, registers[i]);
}

void log_banner() { step_end(put(step_start(), "Mic1 Simulator Begins\n\n")); }

void log_source_line(uint8_t microprogram_only) {
    if (microprogram_only)
        step_end(put(step_start(), "Source file contains a Mic1 microprogram\n\n"));
    else
        step_end(put(step_start(), "Source file contains a Mac1 machine language program\n\n"));
}

void log_start_dump(const Word memory[], const Word registers[]) {
    log_dump_state(memory, registers);
    step_end(put(step_start(), "\n"));
}

// The address of the microinstruction being decoded, from its fetch line.
void log_fetch(uint8_t mpc) {
    char* at = step_start();
    at = put(at, "Subcycle 1: Fetch microinstruction ");
    at = put_number_line(at, mpc);
    step_end(put(at, "\n"));
}

// The value line of a field whose value has no meaning is the last thing the
// log holds: the program ends there.
[[noreturn]] static void fail_field(char* at, const char* format, int value) {
    step_end(at);
    flush_trace_log();
    fatal_error(format, value);
}

// A field of the decoding block: its line whole for each value that has a
// meaning, and for the one-bit fields, whose entries may hold any byte, the
// pieces for the values above 1 (they read as set).
struct FieldLines {
    Text line[4];
};

struct FlagField {
    Text clear_line, set_line;
    Text label, set_text;
};

static inline char* put_flag_field(char* at, const FlagField& field, uint8_t value) {
    if (value == 0) return put(at, field.clear_line);
    if (value == 1) return put(at, field.set_line);
    at = put(at, field.label);
    at = put_number(at, value);
    at = put(at, "  ");
    return put(at, field.set_text);
}

// A field of count meaningful values: its line, or the end of the log at its
// value line.
static inline char* put_field(char* at, const FieldLines& field, int count, const Text& label, uint8_t value,
                              const char* illegal_format) {
    if (value < count) return put(at, field.line[value]);
    at = put(at, label);
    at = put_number(at, value);
    at = put(at, "  ");
    fail_field(at, illegal_format, value);
}

// The lines from "   AMUX field" to "   ADDR field": at an illegal field the
// log ends at its value line, and the program with it.
static char* put_field_lines(char* at, const MicroFields& fields) {
    static constexpr FlagField amux = {text("   AMUX field = 0  (AMUX will select A latch)\n"),
                                       text("   AMUX field = 1  (AMUX will select MBR register)\n"),
                                       text("   AMUX field = "), text("(AMUX will select MBR register)\n")};
    static constexpr FieldLines cond = {{text("   COND field = 0  (no jump will be done)\n"),
                                         text("   COND field = 1  (will jump if N = 1)\n"),
                                         text("   COND field = 2  (will jump if Z = 1)\n"),
                                         text("   COND field = 3  (will jump unconditionally)\n")}};
    static constexpr FieldLines alu = {{text("   ALU field = 0  (ALU will add)\n"),
                                        text("   ALU field = 1  (ALU will do boolean AND)\n"),
                                        text("   ALU field = 2  (ALU will pass the left input)\n"),
                                        text("   ALU field = 3  (ALU will NOT the left input)\n")}};
    static constexpr FieldLines sh = {{text("   SH field = 0  (no shift will be done)\n"),
                                       text("   SH field = 1  (will right shift 1 bit)\n"),
                                       text("   SH field = 2  (will left shift 1 bit)\n")}};
    static constexpr FlagField mbr = {text("   MBR field = 0  (will not load the MBR)\n"),
                                      text("   MBR field = 1  (will load the MBR)\n"), text("   MBR field = "),
                                      text("(will load the MBR)\n")};
    static constexpr FlagField mar = {text("   MAR field = 0  (will not load the MAR)\n"),
                                      text("   MAR field = 1  (will load the MAR)\n"), text("   MAR field = "),
                                      text("(will load the MAR)\n")};
    static constexpr FlagField rd = {text("   RD field = 0  (will not assert READ signal)\n"),
                                     text("   RD field = 1  (will assert READ signal)\n"), text("   RD field = "),
                                     text("(will assert READ signal)\n")};
    static constexpr FlagField wr = {text("   WR field = 0  (will not assert WRITE signal)\n"),
                                     text("   WR field = 1  (will assert WRITE signal)\n"), text("   WR field = "),
                                     text("(will assert WRITE signal)\n")};
    static constexpr FlagField enc = {text("   ENC field = 0  (will not load a register from C bus)\n"),
                                      text("   ENC field = 1  (will load a register from C bus)\n"),
                                      text("   ENC field = "), text("(will load a register from C bus)\n")};
    at = put_flag_field(at, amux, fields.amux);
    at = put_field(at, cond, 4, text("   COND field = "), fields.cond, "Illegal value of COND field: %d\n");
    at = put_field(at, alu, 4, text("   ALU field = "), fields.alu, "Illegal value of ALU field: %d\n");
    at = put_field(at, sh, 3, text("   SH field = "), fields.sh, "Illegal value of SH field: %d\n");
    at = put_flag_field(at, mbr, fields.mbr);
    at = put_flag_field(at, mar, fields.mar);
    at = put_flag_field(at, rd, fields.rd);
    at = put_flag_field(at, wr, fields.wr);
    at = put_flag_field(at, enc, fields.enc);
    at = put(at, "   C field = ");
    at = put_number_line(at, fields.c);
    at = put(at, "   B field = ");
    at = put_number_line(at, fields.b);
    at = put(at, "   A field = ");
    at = put_number_line(at, fields.a);
    at = put(at, "   ADDR field = ");
    return put_number_line(at, fields.addr);
}

// The field lines follow from the microinstruction alone, so they are
// formatted once for each address of the control store and copied from then
// on, while the machine's decode cache holds the row they were made from
// (its log_lines). Lines with an illegal field are never kept: they end the
// run.
struct FieldLinesCopy {
    uint16_t length;
    char text[11 * TEXT_SIZE];  // the nine described fields and the four numbers, with padding
};

static FieldLinesCopy field_lines_copy[256];
static bool fields_legal(const MicroFields& fields) { return fields.cond <= 3 && fields.alu <= 3 && fields.sh <= 2; }

void log_decoding(const DatapathState& state, const MicroFields& fields, DecodedRow& row, uint8_t address,
                  uint8_t microprogram_only) {
    if (!microprogram_only) return;
    char* at = step_start();
    at = put(at, "Subcycle 2: Decoding begins\n");
    if (fields_legal(fields)) {
        FieldLinesCopy& copy = field_lines_copy[address];
        if (!row.log_lines) {
            copy.length = uint16_t(put_field_lines(copy.text, fields) - copy.text);
            row.log_lines = 1;
        }
        memcpy(at, copy.text, copy.length);
        at += copy.length;
    } else {
        at = put_field_lines(at, fields);
    }
    at = put(at, "   A Bus value = ");
    at = put_number_line(at, state.a_latch);
    at = put(at, "   B Bus value = ");
    at = put_number_line(at, state.b_latch);
    step_end(put(at, "\n"));
}

void log_subcycle3(Word amux_output, uint8_t mar_loaded, const DatapathState& state, uint8_t microprogram_only) {
    if (!microprogram_only) return;
    char* at = step_start();
    at = put(at, "Subcycle 3:\n   Left ALU input = ");
    at = put_number_line(at, amux_output);
    if (mar_loaded) {
        at = put(at, "   Load MAR register with ");
        at = put_number_line(at, Word(state.mar));
    }
    at = put(at, "   ALU output = ");
    at = put_number_line(at, state.alu_out);
    at = put(at, "   C Bus (shifter output) = ");
    at = put_number_line(at, state.c_bus);
    step_end(put(at, "\n"));
}

// The whole of subcycle 4, which no pause divides.
void log_subcycle4(const CycleOutcome& outcome, uint8_t new_mpc, const DatapathState& state,
                   const MicroFields& fields, uint8_t microprogram_only) {
    char* at = step_start();
    at = put(at, "Subcycle 4:\n");
    if (fields.enc) {
        at = put(at, "   Load register ");
        at = put_number(at, fields.c);
        at = put(at, " with ");
        at = put_number_line(at, state.c_bus);
    }
    if (microprogram_only) {
        if (fields.mbr) {
            at = put(at, "   Load MBR with ");
            at = put_number_line(at, state.c_bus);
        }
        at = put(at, "   Z (zero flag) = ");
        at = put_number_line(at, outcome.z);
        at = put(at, "   N (negative flag) = ");
        at = put_number_line(at, outcome.n);
        if (outcome.jumped) {
            at = put(at, "   Jump to microinstruction # ");
            at = put_number_line(at, new_mpc);
        } else {
            at = put(at, "   No jump in the microinstructions\n");
        }
    }
    at = put(at, "   MPC changed to ");
    at = put_number_line(at, new_mpc);
    if (outcome.memory_event == MEMORY_READ || outcome.memory_event == MEMORY_WRITE) {
        at = put(at, "   ");
        at = put_number(at, state.mbr);
        if (outcome.memory_event == MEMORY_READ)
            at = put(at, " read into MBR register from memory location ");
        else
            at = put(at, " written to memory location ");
        at = put_number_line(at, Word(state.mar));
    }
    step_end(put(at, "\n"));
}

void log_end(const Word memory[], const Word registers[]) {
    step_end(put(step_start(), "At the end we have:\n\n"));
    log_dump_state(memory, registers);
}

void log_cycle_cap(uint64_t cycles) {
    if (!cursor.open) return;
    char* at = step_start();
    at += snprintf(at, STEP_ROOM, "Run stopped after %llu cycles (--max-cycles)\n", (unsigned long long)cycles);
    step_end(at);
}
