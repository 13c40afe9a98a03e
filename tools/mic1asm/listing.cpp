// SPDX-License-Identifier: MIT
// Any program file back as a source: the simulator's reader loads it, and
// every row, word and value is written in the notation that gives it back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "programfile/reader.h"
#include "tools/mic1asm/asm.h"

// Loads a program file into a ProgramImage and writes that image as source text.
// load_program_image opens the file, and read_program_image hands a LoadJob through run_guarded to
// load_under_guard, which fills the image. listing_text then writes the sections .micro, .mac1,
// .data and .registers in that order. Each microprogram row is first tried in statement notation
// and assembled again; if that doesn't give the same row, its raw fields are written instead.
struct LoadJob {
    FILE* file;
    ProgramImage* image;
    ProgramFilePlace* place;
};

static void load_under_guard(void* context) {
    LoadJob& job = *static_cast<LoadJob*>(context);
    ProgramImage& image = *job.image;
    // A control store of its own: the one a run is on stays as it is.
    static ControlStore store;
    // The static store outlives the call, so without this reset, rows of a file read earlier could
    // remain in it.
    store = ControlStore{};
    DatapathState state = {};
    read_program_file(job.file, store, image.memory, image.registers, state, *job.place);
    image.micro_count = store.micro_count;
    // The store is one flat array with MICRO_BITS entries to a row, so row 2 starts at entry 2 *
    // MICRO_BITS.
    for (int r = 0; r < store.micro_count; r++) memcpy(image.rows[r].bit, &store.bits[r * MICRO_BITS], MICRO_BITS);
    image.microprogram_only = store.microprogram_only != 0;
}

bool read_program_image(FILE* file, ProgramImage& image, int& status, ProgramFilePlace& place) {
    memset(&image, 0, sizeof image);
    LoadJob job = {file, &image, &place};
    int ended = run_guarded(load_under_guard, &job);
    // A negative result means the load ran to its end; zero or more is the status it stopped with.
    // So status 0 alone doesn't show success, and callers must look at the returned bool.
    status = ended >= 0 ? ended : 0;
    return ended < 0;
}

bool load_program_image(const char* path, ProgramImage& image, int& status) {
    std::string why;
    struct stat info;
    int descriptor = open_input_file(path, why, info);
    FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "r");
    if (!file) {
        // When fdopen fails, the descriptor still belongs to this function; once it succeeds,
        // fclose closes both.
        if (descriptor >= 0) close(descriptor);
        fprintf(stderr, "%s: error: cannot open the file%s%s\n", path, why.empty() ? "" : ": ", why.c_str());
        status = 1;
        return false;
    }
    ProgramFilePlace place{};
    bool read = read_program_image(file, image, status, place);
    fclose(file);
    return read;
}

// A register where it is written to: by its name, or as rN.
static std::string register_name(int reg) {
    const char* name = register_table[reg].name;
    return name ? name : "r" + std::to_string(reg);
}

// A register as an ALU input: the constant registers by their values.
static std::string operand_name(int reg) {
    const char* constant = register_table[reg].constant;
    return constant ? constant : register_name(reg);
}

// The right operand of +: a negative constant in parentheses.
static std::string right_operand(int reg) {
    std::string name = operand_name(reg);
    return name[0] == '-' ? "(" + name + ")" : name;
}

static void add_statement(std::string& statements, const std::string& statement) {
    if (!statements.empty()) statements += "; ";
    statements += statement;
}

// The notation for a row of 0/1 entries; "" when it has no form for it.
static std::string notation_for(const MicroFields& f) {
    std::string statements;
    // B alone needs no ALU value when MAR is set, since "mar := " already names that register. A
    // row with only those two becomes a single statement.
    bool value_needed = f.enc || f.mbr || f.cond == 1 || f.cond == 2 || f.amux || f.alu || f.sh || f.a ||
                        (f.b && !f.mar);
    if (value_needed) {
        // No statement stands for this shift value; the empty result makes micro_statement_text
        // fall back to "fields".
        if (f.sh == 3) return "";
        std::string left = f.amux ? "mbr" : operand_name(f.a);
        std::string value;
        switch (f.alu) {
            case 0: value = left + " + " + right_operand(f.b); break;
            case 1: value = "band(" + left + ", " + operand_name(f.b) + ")"; break;
            case 2: value = left; break;
            default: value = "inv(" + left + ")"; break;
        }
        if (f.sh == 1) value = "rshift(" + value + ")";
        if (f.sh == 2) value = "lshift(" + value + ")";
        // With both ENC and MBR set, the same value is written out in two statements that join
        // into one row.
        if (f.enc) add_statement(statements, register_name(f.c) + " := " + value);
        if (f.mbr) add_statement(statements, "mbr := " + value);
        // A value that is stored nowhere still has to appear, for instance when only a condition
        // uses it.
        if (!f.enc && !f.mbr) add_statement(statements, "alu := " + value);
    }
    if (f.mar) add_statement(statements, std::string("mar := ") + operand_name(f.b));
    if (f.rd) add_statement(statements, "rd");
    if (f.wr) add_statement(statements, "wr");
    if (f.cond == 1) add_statement(statements, "if n then goto " + std::to_string(f.addr));
    if (f.cond == 2) add_statement(statements, "if z then goto " + std::to_string(f.addr));
    if (f.cond == 3) add_statement(statements, "goto " + std::to_string(f.addr));
    return statements.empty() ? "nop" : statements;
}

// Guards against what notation_for leaves out. A row with only C set comes out as "nop", which
// assembles to a row without C, so the comparison fails. The statement is assembled alone, which
// works because its gotos carry row numbers and not labels.
static bool gives_row(const std::string& statement, const MicroBits& row) {
    Assembly assembly;
    std::string errors;
    return assemble_text("listing", statement, assembly, errors) && assembly.rows.size() == 1 &&
           memcmp(assembly.rows[0].bit, row.bit, MICRO_BITS) == 0;
}

std::string micro_statement_text(const MicroBits& row) {
    bool binary = true;
    for (int i = 0; i < MICRO_BITS; i++)
        if (row.bit[i] > 1) binary = false;
    // Entries above 1 can't be told by field values, so such a row is written entry by entry
    // before any decoding.
    if (!binary) {
        std::string text = "bits";
        for (int i = 0; i < MICRO_BITS; i++) text += " " + std::to_string(row.bit[i]);
        return text;
    }
    MicroFields f;
    decode_fields(row, f);
    std::string notation = notation_for(f);
    if (!notation.empty() && gives_row(notation, row)) return notation;
    // Fields that no statement sets this way, e.g. C without ENC.
    std::string text = "fields";
    // Only fields that aren't zero are named.
    for (const MicroField& field : micro_fields)
        if (f.*field.value) text += std::string(" ") + field.name + "=" + std::to_string(f.*field.value);
    return text;
}

std::string mac1_word_text(Word word) {
    const Mac1Instruction* instruction = decode_mac1_word(uint16_t(word));
    if (!instruction) return ".word " + std::to_string(word);
    // The mask keeps the operand bits: with a mask of 0x0FFF, the word 0x1005 gives operand 5. A
    // zero mask means the mnemonic stands alone.
    uint16_t mask = operand_mask(instruction->operand);
    if (!mask) return instruction->mnemonic;
    return std::string(instruction->mnemonic) + " " + std::to_string(uint16_t(word) & mask);
}

std::string listing_line(const std::string& statement, const std::string& comment) {
    std::string line = statement;
    // Shorter statements are padded so that the # stands in column 41; from 40 characters on, a
    // single space keeps the two apart.
    if (line.size() < 40) line.resize(40, ' ');
    else line += ' ';
    return line + "# " + comment;
}

static void add_line(std::string& text, const std::string& statement, const std::string& comment) {
    text += listing_line(statement, comment) + "\n";
}

std::string listing_text(const ProgramImage& image, const std::string& file_name) {
    std::string text = "# " + file_name + " as a source (mic1asm --list)\n.micro\n";
    // The comment gives the row number, the same number that the gotos in the statements use.
    for (int r = 0; r < image.micro_count; r++) add_line(text, micro_statement_text(image.rows[r]), std::to_string(r));

    text += ".mac1\n";
    if (!image.microprogram_only) {
        // Everything up to the last word that isn't zero is listed, zeros between included, so
        // that each word keeps its address. Starting at 1 lists word 0 even when all are zero.
        int words = 1;
        for (int i = 0; i < FIRST_DATA_WORD; i++)
            if (image.memory[i]) words = i + 1;
        for (int i = 0; i < words; i++) {
            std::string statement = mac1_word_text(image.memory[i]);
            std::string comment = std::to_string(i);
            // Only the .word form starts with a dot; its comment also shows the bits in hex, so
            // 255 adds " (0x00FF)".
            if (statement[0] == '.') {
                char hex[16];
                snprintf(hex, sizeof hex, " (0x%04X)", unsigned(uint16_t(image.memory[i])));
                comment += hex;
            }
            add_line(text, statement, comment);
        }
    }

    text += ".data\n";
    // Unlike the program words, data that is all zero gives no lines. If the last nonzero word is
    // FIRST_DATA_WORD + 2, three are written.
    int items = 0;
    for (int i = FIRST_DATA_WORD; i < MEMORY_WORDS; i++)
        if (image.memory[i]) items = i - FIRST_DATA_WORD + 1;
    for (int i = 0; i < items; i++)
        add_line(text, ".word " + std::to_string(image.memory[FIRST_DATA_WORD + i]),
                 "word " + std::to_string(FIRST_DATA_WORD + i));

    text += ".registers\n";
    // Every register is written, zeros too. The left side needs register_name, since operand_name
    // would put a constant's value there.
    for (int r = 0; r < REGISTER_COUNT; r++)
        text += register_name(r) + " = " + std::to_string(image.registers[r]) + "\n";
    return text;
}
