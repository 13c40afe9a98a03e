// SPDX-License-Identifier: MIT
#include "programfile/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>

#include "app/program.h"

ProgramFilePlace program_file_place;

// Only a plain file holds a program. A directory opens for reading on this
// platform; a device such as /dev/zero never ends, and a pipe may keep the
// open waiting for a writer, hence the open that does not wait.
FILE* open_program_file(const char* name) {
    int descriptor = open(name, O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return nullptr;
    struct stat info;
    FILE* file = nullptr;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) file = fdopen(descriptor, "r");
    if (!file) close(descriptor);
    return file;
}

struct TextPosition {
    int line;
    int column;
};

// The program file is DOS text on every platform: carriage returns vanish
// wherever they stand, and a Ctrl-Z ends the file.
struct ProgramStream {
    FILE* file;
    int pushed_back;  // -2 when nothing is pushed back
    bool ended;
    TextPosition next;       // of the next character in the file
    TextPosition at;         // of the character next_char gave last (the end: where EOF is)
    TextPosition pushed_at;  // of the one pushed back
    TextPosition word;       // where the last word read begins
    long bytes;              // read from the file so far
    ProgramFilePlace* place;  // where a refusal is noted
};

// Lines and columns stay within an int since the reader stops at the bound.
static_assert(PROGRAM_FILE_MAX_BYTES < INT_MAX);

static void note_refusal(ProgramStream& in, TextPosition place, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

static int next_char(ProgramStream& in) {
    if (in.pushed_back != -2) {
        int c = in.pushed_back;
        in.pushed_back = -2;
        in.at = in.pushed_at;
        return c;
    }
    while (!in.ended) {
        int c = getc_unlocked(in.file);
        if (c != EOF && ++in.bytes > PROGRAM_FILE_MAX_BYTES) {
            note_refusal(in, in.next, "expected the file to end within %ld MB", PROGRAM_FILE_MAX_BYTES >> 20);
            fatal_error("MIC1.Dn file too large: more than %ld MB\n", PROGRAM_FILE_MAX_BYTES >> 20);
        }
        if (c == '\r') continue;
        if (c == EOF || c == 26) {
            in.ended = true;
            break;
        }
        // UTF-8's continuation bytes belong to the character before them.
        if ((c & 0xC0) == 0x80) return c;
        in.at = in.next;
        if (c == '\n') in.next = TextPosition{in.next.line + 1, 1};
        else in.next.column++;
        return c;
    }
    in.at = in.next;
    return EOF;
}

static void put_back(ProgramStream& in, int c) {
    in.pushed_back = c;
    in.pushed_at = in.at;
}

// Notes where the reader stopped and what it expected there, for the
// message that follows.
static void note_refusal(ProgramStream& in, TextPosition place, const char* format, ...) {
    ProgramFilePlace& noted = *in.place;
    noted.refused = true;
    noted.line = place.line;
    noted.column = place.column;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(noted.expected, sizeof noted.expected, format, arguments);
    va_end(arguments);
}

static bool is_digit(int c) { return c >= '0' && c <= '9'; }

static void skip_to_data_line(ProgramStream& in) {
    for (;;) {
        int c = next_char(in);
        if (c == EOF) return;
        if (is_digit(c) || c == '-') {
            put_back(in, c);
            return;
        }
        while (c != '\n') {
            c = next_char(in);
            if (c == EOF) return;
        }
    }
}

// Reads a decimal integer as formatted input does and keeps the low 16 bits
// of its exact value, however many digits it has.
static bool read_word(ProgramStream& in, Word& value) {
    int c = next_char(in);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f') c = next_char(in);
    in.word = in.at;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = next_char(in);
    }
    if (!is_digit(c)) {
        if (c != EOF) put_back(in, c);
        return false;
    }
    uint16_t low_bits = 0;
    while (is_digit(c)) {
        low_bits = uint16_t(low_bits * 10 + (c - '0'));
        c = next_char(in);
    }
    if (c != EOF) put_back(in, c);
    value = Word(negative ? uint16_t(0 - low_bits) : low_bits);
    return true;
}

// Skips to the next data line and reads a section's count.
static bool read_count(ProgramStream& in, Word& count) {
    skip_to_data_line(in);
    return read_word(in, count);
}

void read_program_file(FILE* program_file, ControlStore& store, Word memory[], Word registers[],
                       DatapathState& state, ProgramFilePlace& place) {
    ProgramStream in = {program_file, -2, false, {1, 1}, {1, 1}, {1, 1}, {1, 1}, 0, &place};
    place = ProgramFilePlace{};
    Word value;

    Word rows;
    if (!read_count(in, rows)) {
        note_refusal(in, in.at, "expected the count of microinstructions (a line that begins with a number)");
        fatal_error("Unable to read count of Mic1 instructions from MIC1.Dn file\n");
    }
    if (rows > CONTROL_STORE_ROWS || rows < 0)
        note_refusal(in, in.word, "expected a count of microinstructions from 0 to %d", CONTROL_STORE_ROWS);
    if (rows > CONTROL_STORE_ROWS) fatal_error("Count of Mic-1 instructions too large: %d\n", rows);
    if (rows < 0) fatal_error("Count of Mic-1 instructions is negative: %d\n", rows);
    store.micro_count = uint8_t(rows);
    skip_to_data_line(in);
    for (int i = 0; i < rows * MICRO_BITS; i++) {
        if (!read_word(in, value)) {
            note_refusal(in, in.at, "expected a number: value %d of %d of microinstruction %d", i % MICRO_BITS + 1,
                         MICRO_BITS, i / MICRO_BITS);
            fatal_error("Unable to read one of the microinstructions from MIC1.Dn file\n");
        }
        store.bits[i] = uint8_t(value);
    }

    Word instructions;
    if (!read_count(in, instructions)) {
        note_refusal(in, in.at, "expected the count of Mac-1 instructions (a line that begins with a number)");
        fatal_error("Unable to read count of Mac1 instructions from MIC1.Dn file\n");
    }
    if (instructions > FIRST_DATA_WORD || instructions < 0)
        note_refusal(in, in.word, "expected a count of Mac-1 instructions from 0 to %d", FIRST_DATA_WORD);
    if (instructions > FIRST_DATA_WORD) fatal_error("Count of Mac-1 instructions too large: %d\n", instructions);
    if (instructions < 0) fatal_error("Count of Mac-1 instructions is negative: %d\n", instructions);
    store.microprogram_only = instructions == 0;
    skip_to_data_line(in);
    for (int i = 0; i < instructions; i++) {
        uint16_t word = 0;
        for (int b = 0; b < 16; b++) {
            if (!read_word(in, value)) {
                note_refusal(in, in.at, "expected a number: bit %d of 16 of Mac-1 instruction %d", b + 1, i);
                fatal_error("Unable to read one of the Mac-1 instructions from MIC1.Dn file\n");
            }
            word = uint16_t(2 * word + uint16_t(value));
        }
        memory[i] = Word(word);
    }
    for (int i = instructions; i < FIRST_DATA_WORD; i++) memory[i] = 0;

    Word items;
    if (!read_count(in, items)) {
        note_refusal(in, in.at, "expected the count of data items (a line that begins with a number)");
        fatal_error("Unable to read count of data items from MIC1.Dn file\n");
    }
    if (items > MEMORY_WORDS - FIRST_DATA_WORD || items < 0)
        note_refusal(in, in.word, "expected a count of data items from 0 to %d", MEMORY_WORDS - FIRST_DATA_WORD);
    if (items > MEMORY_WORDS - FIRST_DATA_WORD) fatal_error("Count of data items too large: %d\n", items);
    if (items < 0) fatal_error("Count of data items is negative: %d\n", items);
    skip_to_data_line(in);
    for (int k = FIRST_DATA_WORD; k < FIRST_DATA_WORD + items; k++) {
        if (!read_word(in, value)) {
            note_refusal(in, in.at, "expected a number: data item %d of %d (memory word %d)", k - FIRST_DATA_WORD + 1,
                         int(items), k);
            fatal_error("Unable to read one of the data items from MIC1.Dn file\n");
        }
        memory[k] = value;
    }
    for (int k = FIRST_DATA_WORD + items; k < MEMORY_WORDS; k++) memory[k] = 0;

    skip_to_data_line(in);
    for (int k = 0; k < REGISTER_COUNT; k++) {
        if (!read_word(in, value)) {
            note_refusal(in, in.at, "expected a number: the value of register %d (of 0 to 15)", k);
            fatal_error("Unable to read one of the register values from MIC1.Dn file\n");
        }
        registers[k] = value;
    }

    state = DatapathState{};
}
