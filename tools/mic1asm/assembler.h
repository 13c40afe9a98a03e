// SPDX-License-Identifier: MIT
// The assembler's own pieces, shared by its files:
//   lexing.cpp          characters, tokens, numbers and the error lines
//   micro_statements.cpp  the statements of one microinstruction
//   bus_assignment.cpp  a microinstruction's statements onto the buses and fields
//   sections.cpp        labels, and the lines of each section
//   warnings.cpp        what assembles but would fail at run time
//   files.cpp           files, includes, comments, directives, and the whole run
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/mic1asm/asm.h"

constexpr int UNSET = -1;
constexpr int MAX_MAC1_WORDS = FIRST_DATA_WORD;
constexpr int MAX_DATA_WORDS = MEMORY_WORDS - FIRST_DATA_WORD;
constexpr int MAX_INCLUDE_DEPTH = 8;
// Files a source may take in through .include, all levels together: without
// a bound, a file that includes itself on many lines takes for ever.
constexpr int MAX_INCLUDES = 64;
// Error messages kept from one source: a source with a fault on every line
// would otherwise pile up messages many times its own size.
constexpr int MAX_ERRORS = 100;
// Labels compared with undefined ones for a hint, in one assembly: past
// it, an undefined label gets none (a source of many thousands of labels,
// and as many undefined, would otherwise take seconds).
constexpr long MAX_HINT_COMPARISONS = 250000;

struct Label {
    std::string name;
    int value;  // UNSET until the item it names is placed
    std::string where;
};

// The labels of one space, in the order defined, and by name: a source of
// many labels must not look each one up among all the others.
struct LabelSpace {
    std::vector<Label> labels;
    std::unordered_map<std::string, int> index;
};

enum UseKind { USE_MICRO_ADDR, USE_MAC1_OPERAND, USE_MAC1_WORD, USE_DATA_WORD, USE_REGISTER };

// A label named before it may be known; filled in at the end.
struct LabelUse {
    std::string name;
    std::string where;
    UseKind kind;
    int index;
    int base;  // the opcode bits of a Mac-1 instruction
    int limit;
};

// A placed Mac-1 word, for the warnings.
struct Mac1Item {
    const Mac1Instruction* instruction;  // nullptr for .word
    std::string operand_where;
};

struct Assembler {
    Assembly* out;
    std::string* errors;
    const IncludePath* includes;
    int error_count;
    bool stopped;  // after MAX_ERRORS: nothing more is read or reported
    Section section;
    LabelSpace micro_labels;
    LabelSpace memory_labels;
    std::vector<int> pending;  // labels (indexes) waiting for the next item of the section
    std::vector<LabelUse> uses;
    int micro_count;  // items met, also past the limits
    int mac1_count;
    int data_count;
    bool register_set[REGISTER_COUNT];
    std::string register_where[REGISTER_COUNT];
    int depth;
    int includes_taken;
    // With confined includes: the folders an .include may read, as given
    // and made absolute by their names alone.
    std::vector<std::string> root_names, roots;
    bool told_too_deep, told_too_many, told_cycle;
    // The files being read, outermost first (device, inode): an include of
    // one of them again would go round until the depth ran out.
    std::vector<std::pair<unsigned long long, unsigned long long>> open_files;
    // An include that could not be read: the labels it would define are
    // not known, so none is reported undefined.
    bool include_failed;
    long hint_comparisons;
    std::vector<std::string> row_where;  // of each placed microinstruction
    std::vector<Mac1Item> mac1_items;    // of each placed Mac-1 word
    std::string first_mac1_where;
};

// A position in one source line.
struct Cursor {
    const std::string* text;
    size_t pos;
    const std::string* file;
    int line;
};

// ---- lexing.cpp

bool is_name_start(char c);
bool is_decimal_digit(char c);
std::string lower(const std::string& s);
char peek(const Cursor& c, size_t ahead = 0);
void skip_blanks(Cursor& c);
// Skips blanks; true when nothing but blanks is left.
bool at_end(Cursor& c);
// "FILE:LINE:COL" of a position in the cursor's line.
std::string where(const Cursor& c, size_t pos);
void fail_at(Assembler& as, const std::string& place, const std::string& message);
void fail(Assembler& as, const Cursor& c, size_t pos, const std::string& message);
std::string read_identifier(Cursor& c);
// What stands at the cursor, for "found ..." in a message.
std::string found_text(Cursor c);
// A name, or one of the numeric register names 0, 1, +1 and -1 (or any
// run of digits, which the caller rejects by name).
std::string read_word(Cursor& c);
bool take_char(Cursor& c, char expected);
bool next_is_assign(Cursor c);
// A decimal number with an optional sign; huge values are clamped, so that
// every range check still fails on them.
bool read_number(Cursor& c, long long& value);
// The keyword, in any case, or an error that names what it follows.
bool take_keyword(Assembler& as, Cursor& c, const char* keyword, const char* after);
bool expect_line_end(Assembler& as, Cursor& c, const char* after);
// " (did you mean X?)" when the word is one or two typing slips from some of
// the names (any case), or "".
std::string did_you_mean(const std::string& word, const std::vector<const char*>& names);
// The same one name at a time, for names that are many (labels), in any
// case or in the case they are written in.
struct NearNames {
    std::string typed;
    bool any_case;
    int limit;  // the most slips a name may be off; below 1, none is near
    std::vector<std::string> closest;
};
void start_near_names(NearNames& near, const std::string& word, bool any_case);
void consider_near_name(NearNames& near, const std::string& name);
// " (did you mean X, Y or Z?)" with at most the first most names, or "".
std::string near_names_hint(const NearNames& near, size_t most);
// did_you_mean for a register name.
std::string register_hint(const std::string& word);

// ---- values.cpp

// What a value may be: a number in a range, or a label that is looked up at
// the end and goes where kind and index say.
struct ValueSlot {
    const char* what;  // for the messages: "jump target", "LODD operand"
    long long low, high;
    UseKind kind;
    int index;
    int base;  // the opcode bits of a Mac-1 instruction
};

bool take_value(Assembler& as, Cursor& c, const ValueSlot& slot, long long& value);
// Keeps the first spelling of a register in the source.
void note_register_name(Assembler& as, int reg, const std::string& word);

// ---- micro_statements.cpp

struct Operand {
    bool is_mbr;
    int reg;
    std::string text;
};

enum AluFunction { ALU_ADD = 0, ALU_BAND = 1, ALU_PASS = 2, ALU_INV = 3 };

struct ValueExpression {
    int alu;
    int sh;
    int count;  // operands: 1 or 2
    Operand operand[2];
};

enum DestKind { DEST_REGISTER, DEST_MBR, DEST_ALU, DEST_MAR };

struct Assignment {
    DestKind dest;
    int reg;
    std::string dest_text;
    std::string where;
    ValueExpression value;
};

// The statements of one microinstruction, before they meet the buses.
struct MicroLine {
    std::vector<Assignment> values;  // every assignment but mar's
    int mar_reg;
    std::string mar_text;
    bool rd, wr;
    int cond;
    long long addr;
    bool jump_seen;
    int statements;
    bool raw;  // fields or bits
    std::string raw_where;
    MicroBits raw_row;
};

// One statement at the cursor, added to the line.
bool parse_statement(Assembler& as, Cursor& c, MicroLine& line);
// For a '-' at the cursor after a value, the hint added to the message that
// refuses it (the ALU only adds); "" for anything else.
std::string subtraction_hint(const Cursor& c);

// ---- bus_assignment.cpp

// The row for a parsed microinstruction, or an error.
void build_row(Assembler& as, const MicroLine& line, MicroBits& row);

// ---- sections.cpp

// Gives the waiting labels the address of the next item (or of the end of
// the section).
void place_pending_labels(Assembler& as);
// Takes every "name:" at the start of a line.
void take_labels(Assembler& as, Cursor& c);
void assemble_micro_line(Assembler& as, Cursor& c);
void assemble_mac1_line(Assembler& as, Cursor& c);
void assemble_data_line(Assembler& as, Cursor& c);
void assemble_register_line(Assembler& as, Cursor& c);
void resolve_label_uses(Assembler& as);

// ---- warnings.cpp

// Adds the warnings of an assembly that has no error.
void find_warnings(Assembler& as);
