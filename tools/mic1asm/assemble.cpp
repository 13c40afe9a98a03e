// The source language: sections, labels, micro-assembly statements, Mac-1
// mnemonics, data words and register values.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/mic1asm/asm.h"

// Indexed by register number, so the order is part of the encoding. Entries 5 to 7 are the
// constant registers, which a source may also write as 0, 1 and -1.
const char* const register_names[REGISTER_COUNT] = {"pc",  "ac",    "sp",    "ir", "tir", "r5", "r6", "r7",
                                                    "amask", "smask", "a", "b",  "c",   "d",  "e",  "f"};

// Mac-1 code fills memory from word 0 up to the first data word, and data takes the rest. The
// overflow messages further down spell these limits out as plain numbers, so a changed constant
// needs its message changed too.
constexpr int MAX_MAC1_WORDS = FIRST_DATA_WORD;
constexpr int MAX_DATA_WORDS = MEMORY_WORDS - FIRST_DATA_WORD;
// The source itself stands at depth 0, so eight includes can be open at once. This limit is also
// what ends a file that includes itself.
constexpr int MAX_INCLUDE_DEPTH = 8;
// Means "not given yet" or "free" for registers, labels, sections and bus fields alike. It has to
// stay negative, because 0 is a valid number for each of them.
constexpr int UNSET = -1;

// Same order as the Section enum: assemble_line takes the index of a match as the section number
// and compares numbers to enforce the section order.
static const char* const section_names[SECTION_COUNT] = {".micro", ".mac1", ".data", ".registers"};

struct Label {
    std::string name;
    // Set by place_pending_labels, one item later than the definition is read, so that a label
    // alone on its line names whatever follows it.
    int value;  // UNSET until the item it names is placed
    std::string where;
};

// Tells resolve_label_uses two things: which label space to search (micro for jump targets, memory
// for the rest) and which output array to patch.
enum UseKind { USE_MICRO_ADDR, USE_MAC1_OPERAND, USE_MAC1_WORD, USE_DATA_WORD, USE_REGISTER };

// A label named before it may be known; filled in at the end.
struct LabelUse {
    std::string name;
    std::string where;
    UseKind kind;
    // The position of the row, word or register to patch, taken from the item counter before that
    // item is added. It stays right only if each accepted item advances its counter by exactly
    // one.
    int index;
    int base;  // the opcode bits of a Mac-1 instruction
    // The upper end of the range that a plain number would have been held to in the same place.
    int limit;
};

// The state of one assembly, shared by the source and everything it includes. Sections, labels and
// counters therefore run on across file boundaries: an included file may switch the section, and
// the including file then continues in the new one.
struct Assembler {
    Assembly* out;
    std::string* errors;
    int error_count;
    Section section;
    // Two separate name spaces: the same name may stand once in the microprogram and once in
    // memory. Mac-1 and data labels share the second one, since both are memory addresses.
    std::vector<Label> micro_labels;
    std::vector<Label> memory_labels;
    // Indexes rather than pointers, because the label vectors may move as they grow. They refer to
    // the label space of the current section, so the list must be emptied before the section
    // changes.
    std::vector<int> pending;  // labels (indexes) waiting for the next item of the section
    std::vector<LabelUse> uses;
    // These keep counting after the output vectors are full. That lets an overflow be reported
    // once, when the count equals the limit, and not again for each further item.
    int micro_count;  // items met, also past the limits
    int mac1_count;
    int data_count;
    bool register_set[REGISTER_COUNT];
    // The place of the first setting, quoted when the same register is set a second time.
    std::string register_where[REGISTER_COUNT];
    int depth;
};

// A position in one source line.
struct Cursor {
    // Borrowed pointers: the line and the file name must outlive the cursor. Copying a cursor is
    // cheap, and the parser looks ahead by advancing a copy and assigning it back only on a match.
    const std::string* text;
    size_t pos;
    const std::string* file;
    int line;
};

// ---- Characters and tokens

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }
static bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
static bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

static std::string lower(const std::string& s) {
    std::string result = s;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
}

static char peek(const Cursor& c, size_t ahead = 0) {
    // Past the end this gives a NUL, which matches none of the characters the parser looks for, so
    // callers can test the next character without a length check.
    return c.pos + ahead < c.text->size() ? (*c.text)[c.pos + ahead] : '\0';
}

static void skip_blanks(Cursor& c) {
    while (c.pos < c.text->size() && is_blank((*c.text)[c.pos])) c.pos++;
}

static bool at_end(Cursor& c) {
    skip_blanks(c);
    return c.pos >= c.text->size();
}

static std::string where(const Cursor& c, size_t pos) {
    // Columns are counted in bytes from 1, while pos counts from 0.
    return *c.file + ":" + std::to_string(c.line) + ":" + std::to_string(pos + 1);
}

// Reporting does not stop the assembly: the caller gives up its line and the next line is read as
// usual, so one run can list several faults. The count of errors decides the final result.
static void fail_at(Assembler& as, const std::string& place, const std::string& message) {
    *as.errors += place + ": error: " + message + "\n";
    as.error_count++;
}

static void fail(Assembler& as, const Cursor& c, size_t pos, const std::string& message) {
    fail_at(as, where(c, pos), message);
}

static std::string read_identifier(Cursor& c) {
    size_t start = c.pos;
    while (c.pos < c.text->size() && is_ident_char((*c.text)[c.pos])) c.pos++;
    return c.text->substr(start, c.pos - start);
}

// What stands at the cursor, for "found ..." in a message.
static std::string found_text(Cursor c) {
    skip_blanks(c);
    if (c.pos >= c.text->size()) return "the end of the line";
    char first = peek(c);
    if (is_ident_char(first)) return "'" + read_identifier(c) + "'";
    return std::string("'") + first + "'";
}

// A name, or one of the numeric register names 0, 1, +1 and -1 (or any
// run of digits, which the caller rejects by name).
static std::string read_word(Cursor& c) {
    skip_blanks(c);
    size_t start = c.pos;
    // A sign belongs to the word only when a digit follows it directly. In "a +1" the word a ends
    // at the blank, and the plus is left for the expression parser to take as an addition.
    char first = peek(c);
    if ((first == '+' || first == '-') && is_digit(peek(c, 1))) c.pos++;
    else if (!is_ident_char(first)) return "";
    while (c.pos < c.text->size() && is_ident_char((*c.text)[c.pos])) c.pos++;
    return c.text->substr(start, c.pos - start);
}

static bool take_char(Cursor& c, char expected) {
    skip_blanks(c);
    if (peek(c) != expected) return false;
    c.pos++;
    return true;
}

// Tells an assignment from a label or a bare statement by the two characters := together. It works
// on a copy, so the caller still has to step over them.
static bool next_is_assign(Cursor c) {
    skip_blanks(c);
    return peek(c) == ':' && peek(c, 1) == '=';
}

// A decimal number with an optional sign. Huge values are clamped, so that
// every range check still fails on them.
static bool read_number(Cursor& c, long long& value) {
    skip_blanks(c);
    size_t start = c.pos;
    bool negative = false;
    if (peek(c) == '+' || peek(c) == '-') {
        negative = peek(c) == '-';
        c.pos++;
    }
    if (!is_digit(peek(c))) {
        c.pos = start;
        return false;
    }
    value = 0;
    while (is_digit(peek(c))) {
        // Growth stops once the value reaches 10^12, so it stays below 10^13 and cannot overflow,
        // while the remaining digits are still consumed as part of the number.
        if (value < 1000000000000LL) value = value * 10 + (peek(c) - '0');
        c.pos++;
    }
    // On failure the cursor goes back to the start of the number, so the caller can try a label
    // there or quote the whole word in its message.
    if (is_ident_char(peek(c))) {  // 12ab is no number
        c.pos = start;
        return false;
    }
    if (negative) value = -value;
    return true;
}

// The number of a register name, or UNSET.
static int register_number(const std::string& word) {
    std::string name = lower(word);
    if (name == "0") return 5;
    if (name == "1" || name == "+1") return 6;
    if (name == "-1") return 7;
    // The gaps are registers 5 to 7, whose plain names are handled above; their r5 to r7 spellings
    // are handled below like those of the other registers.
    static const char* const names[] = {"pc", "ac", "sp", "ir", "tir", nullptr, nullptr, nullptr,
                                        "amask", "smask", "a", "b", "c", "d", "e", "f"};
    for (int r = 0; r < REGISTER_COUNT; r++)
        if (names[r] && name == names[r]) return r;
    // Accepts r0 to r15 as aliases for all registers, so r10 and a are both number 10. A leading
    // zero as in r05 is refused, and r16 falls through to UNSET. With at most two digits, both
    // checked, stoi cannot throw.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'r' && is_digit(name[1])) {
        if (name.size() == 3 && (!is_digit(name[2]) || name[1] == '0')) return UNSET;
        int number = std::stoi(name.substr(1));
        if (number < REGISTER_COUNT) return number;
    }
    return UNSET;
}

// ---- Labels

static Label* find_label(std::vector<Label>& labels, const std::string& name) {
    // The pointer goes into the vector and is good only until the next label is added.
    for (Label& label : labels)
        if (label.name == name) return &label;
    return nullptr;
}

static std::vector<Label>& label_space(Assembler& as) {
    return as.section == SECTION_MICRO ? as.micro_labels : as.memory_labels;
}

// The address the next item of the current section gets.
static int next_address(const Assembler& as) {
    // Must be asked before the item is counted. Data addresses start at FIRST_DATA_WORD: with two
    // data words placed, the next label there stands for FIRST_DATA_WORD + 2.
    switch (as.section) {
        case SECTION_MICRO: return as.micro_count;
        case SECTION_MAC1: return as.mac1_count;
        case SECTION_DATA: return FIRST_DATA_WORD + as.data_count;
        default: return 0;
    }
}

// Gives the waiting labels the address of the next item (or of the end of
// the section).
static void place_pending_labels(Assembler& as) {
    std::vector<Label>& labels = label_space(as);
    for (int index : as.pending) labels[index].value = next_address(as);
    as.pending.clear();
}

// Records the name without an address and leaves it waiting. A refused duplicate is not added, so
// the first definition keeps its meaning for the rest of the run.
static void define_label(Assembler& as, const Cursor& c, size_t pos, const std::string& name) {
    if (as.section == SECTION_REGISTERS) {
        fail(as, c, pos, "a label cannot stand in the .registers section");
        return;
    }
    std::vector<Label>& labels = label_space(as);
    if (Label* earlier = find_label(labels, name)) {
        fail(as, c, pos, "label '" + name + "' is already defined at " + earlier->where);
        return;
    }
    labels.push_back(Label{name, UNSET, where(c, pos)});
    as.pending.push_back(int(labels.size()) - 1);
}

// Takes every "name:" at the start of a line.
static void take_labels(Assembler& as, Cursor& c) {
    for (;;) {
        skip_blanks(c);
        if (!is_ident_start(peek(c))) return;
        Cursor probe = c;
        size_t pos = probe.pos;
        std::string name = read_identifier(probe);
        skip_blanks(probe);
        // The name is followed by := here, so it is the destination of an assignment and no label.
        // The cursor has not been moved, and the statement parser reads the name again.
        if (peek(probe) != ':' || peek(probe, 1) == '=') return;
        probe.pos++;
        c = probe;
        define_label(as, c, pos, name);
    }
}

// A number in a range, or a label to be looked up at the end.
static bool take_value(Assembler& as, Cursor& c, long long low, long long high, const char* what,
                       UseKind kind, int index, int base, long long& value, bool& is_label) {
    skip_blanks(c);
    size_t pos = c.pos;
    is_label = false;
    if (read_number(c, value)) {
        if (value < low || value > high) {
            fail(as, c, pos, std::string(what) + " out of range " + std::to_string(low) + ".." +
                                 std::to_string(high) + ": " + std::to_string(value));
            return false;
        }
        return true;
    }
    if (is_ident_start(peek(c))) {
        std::string name = read_identifier(c);
        // The use is recorded even if the rest of the line turns out to be wrong and its item is
        // never added. That does no harm, because uses are resolved only when there was no error
        // at all.
        as.uses.push_back(LabelUse{name, where(c, pos), kind, index, base, int(high)});
        is_label = true;
        value = 0;
        return true;
    }
    fail(as, c, pos, std::string("expected ") + what + " (a number " + std::to_string(low) + ".." +
                         std::to_string(high) + " or a label), found " + found_text(c));
    return false;
}

static bool expect_line_end(Assembler& as, Cursor& c, const char* after) {
    if (at_end(c)) return true;
    fail(as, c, c.pos, std::string("expected the end of the line ") + after + ", found " + found_text(c));
    return false;
}

// ---- Microinstructions

struct Operand {
    bool is_mbr;
    int reg;
    // The name as the source spells it, for messages; comparisons go by reg, so two spellings of
    // one register agree.
    std::string text;
};

// The values are the codes of the alu field, and they also index alu_names.
enum AluFunction { ALU_ADD = 0, ALU_BAND = 1, ALU_PASS = 2, ALU_INV = 3 };
static const char* const alu_names[] = {"add", "band", "pass", "inv"};
static const char* const shift_names[] = {"no shift", "rshift", "lshift"};

// One right-hand side: an optional shift around one ALU function. When there are two operands,
// only operand[0] may be mbr, which second_operand arranges.
struct ValueExpression {
    int alu;
    int sh;
    int count;  // operands: 1 or 2
    Operand operand[2];
};

// An alu destination computes a value without storing it, which leaves just the flags for a
// conditional jump. Only DEST_REGISTER uses the reg of an assignment.
enum DestKind { DEST_REGISTER, DEST_MBR, DEST_ALU, DEST_MAR };

struct Assignment {
    DestKind dest;
    int reg;
    std::string dest_text;
    std::string where;
    ValueExpression value;
};

// Everything one source line asks for, gathered before any field is chosen. Parallel assignments
// share the same buses, so whether they fit can be judged only when the whole line is known.
struct MicroLine {
    std::vector<Assignment> values;  // every assignment but mar's
    // Kept apart from the values because mar loads straight from the B bus: it claims a bus but
    // uses no ALU function, shift or C bus.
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

static bool parse_operand(Assembler& as, Cursor& c, Operand& operand) {
    skip_blanks(c);
    size_t pos = c.pos;
    // Parentheses group a single operand, not a sum: (a) is accepted, while (a + b) fails at the
    // plus sign.
    if (peek(c) == '(') {
        c.pos++;
        if (!parse_operand(as, c, operand)) return false;
        if (!take_char(c, ')')) {
            fail(as, c, c.pos, "expected ')', found " + found_text(c));
            return false;
        }
        return true;
    }
    std::string word = read_word(c);
    if (word.empty()) {
        fail(as, c, pos, "expected a register or mbr, found " + found_text(c));
        return false;
    }
    operand.text = word;
    std::string name = lower(word);
    if (name == "mbr") {
        operand.is_mbr = true;
        operand.reg = UNSET;
        return true;
    }
    operand.is_mbr = false;
    operand.reg = register_number(word);
    if (operand.reg == UNSET) {
        if (name == "mar" || name == "alu")
            fail(as, c, pos, "'" + word + "' is no ALU input (expected a register or mbr)");
        else if (is_digit(name.back()) && !is_ident_start(name[0]))
            fail(as, c, pos, "unknown register '" + word + "' (the constant registers are 0, 1 and -1)");
        else
            fail(as, c, pos, "unknown register '" + word + "'");
        return false;
    }
    return true;
}

static bool second_operand(Assembler& as, Cursor& c, ValueExpression& e) {
    skip_blanks(c);
    size_t pos = c.pos;
    if (!parse_operand(as, c, e.operand[1])) return false;
    if (e.operand[0].is_mbr && e.operand[1].is_mbr) {
        fail(as, c, pos, "only one ALU input can be mbr (the other one is the B bus)");
        return false;
    }
    // mbr can enter the ALU only through the left input, so a + mbr is stored as mbr + a. Addition
    // and band give the same result either way round, and place_value relies on this order.
    if (e.operand[1].is_mbr) {  // the AMUX side; both functions commute
        Operand mbr = e.operand[1];
        e.operand[1] = e.operand[0];
        e.operand[0] = mbr;
    }
    e.count = 2;
    return true;
}

// A pure look-ahead: the name counts as a function only with an opening parenthesis after it.
// Without one it is read as an operand and reported as an unknown register.
static bool function_call_follows(const Cursor& c, const char* name) {
    Cursor probe = c;
    skip_blanks(probe);
    if (!is_ident_start(peek(probe))) return false;
    if (lower(read_identifier(probe)) != name) return false;
    return take_char(probe, '(');
}

// Call this only after function_call_follows has said yes; the results are not checked here.
static void enter_call(Cursor& c) {
    skip_blanks(c);
    read_identifier(c);
    take_char(c, '(');
}

static bool close_call(Assembler& as, Cursor& c) {
    if (take_char(c, ')')) return true;
    fail(as, c, c.pos, "expected ')', found " + found_text(c));
    return false;
}

// OPERAND, OPERAND + OPERAND, band(OPERAND, OPERAND) or inv(OPERAND).
static bool parse_alu_expression(Assembler& as, Cursor& c, ValueExpression& e) {
    e.count = 1;
    if (function_call_follows(c, "band")) {
        enter_call(c);
        e.alu = ALU_BAND;
        if (!parse_operand(as, c, e.operand[0])) return false;
        if (!take_char(c, ',')) {
            fail(as, c, c.pos, "expected ',' between the operands of band, found " + found_text(c));
            return false;
        }
        return second_operand(as, c, e) && close_call(as, c);
    }
    if (function_call_follows(c, "inv")) {
        enter_call(c);
        e.alu = ALU_INV;
        return parse_operand(as, c, e.operand[0]) && close_call(as, c);
    }
    // Tested before the operand is parsed, so that a shift inside a shift gets this message rather
    // than one about an unknown register.
    if (function_call_follows(c, "lshift") || function_call_follows(c, "rshift")) {
        fail(as, c, c.pos, "only one shift fits in a microinstruction");
        return false;
    }
    if (!parse_operand(as, c, e.operand[0])) return false;
    skip_blanks(c);
    if (peek(c) == '+') {
        c.pos++;
        e.alu = ALU_ADD;
        return second_operand(as, c, e);
    }
    e.alu = ALU_PASS;
    return true;
}

// The shift is the outermost part of a value, as the shifter works on the ALU result: lshift(a +
// b) fits, lshift(a) + b leaves "+ b" behind and the caller reports it.
static bool parse_expression(Assembler& as, Cursor& c, ValueExpression& e) {
    e.sh = 0;
    bool left = function_call_follows(c, "lshift");
    if (left || function_call_follows(c, "rshift")) {
        enter_call(c);
        e.sh = left ? 2 : 1;
        return parse_alu_expression(as, c, e) && close_call(as, c);
    }
    return parse_alu_expression(as, c, e);
}

static bool parse_target(Assembler& as, Cursor& c, MicroLine& line, int cond, size_t statement_pos) {
    if (line.jump_seen) {
        fail(as, c, statement_pos, "a microinstruction can jump only once (it has one COND and ADDR field)");
        return false;
    }
    line.jump_seen = true;
    // The codes passed in are 1 for n, 2 for z and 3 for an unconditional goto; 0, the initial
    // value, means no jump.
    line.cond = cond;
    bool is_label;
    return take_value(as, c, 0, 255, "jump target", USE_MICRO_ADDR, as.micro_count, 0, line.addr, is_label);
}

static bool take_keyword(Assembler& as, Cursor& c, const char* keyword, const char* after) {
    skip_blanks(c);
    size_t pos = c.pos;
    if (is_ident_start(peek(c))) {
        Cursor probe = c;
        if (lower(read_identifier(probe)) == keyword) {
            c = probe;
            return true;
        }
    }
    fail(as, c, pos, std::string("expected '") + keyword + "' after '" + after + "', found " + found_text(c));
    return false;
}

struct FieldSpec {
    const char* name;
    int width;
    int start;
};
// The one layout table for encoding, decoding and the fields statement. Each start is the sum of
// the widths before it, and the widths add up to 32. The order must match the value and member
// lists in the functions below, and addr must stay last, since parse_fields_statement finds it by
// position.
static const FieldSpec field_specs[] = {{"amux", 1, 0}, {"cond", 2, 1}, {"alu", 2, 3},  {"sh", 2, 5},
                                        {"mbr", 1, 7},  {"mar", 1, 8},  {"rd", 1, 9},   {"wr", 1, 10},
                                        {"enc", 1, 11}, {"c", 4, 12},   {"b", 4, 16},   {"a", 4, 20},
                                        {"addr", 8, 24}};
constexpr int FIELD_COUNT = 13;

static void put_field(MicroBits& row, int start, int width, int value) {
    // The most significant bit goes first. The value 5 in addr (start 24, width 8) is 00000101,
    // which sets entries 29 and 31.
    for (int i = 0; i < width; i++) row.bit[start + i] = uint8_t((value >> (width - 1 - i)) & 1);
}

void encode_fields(const MicroFields& f, MicroBits& row) {
    const int values[FIELD_COUNT] = {f.amux, f.cond, f.alu, f.sh, f.mbr, f.mar, f.rd,
                                     f.wr,   f.enc,  f.c,   f.b,  f.a,   f.addr};
    for (int i = 0; i < FIELD_COUNT; i++) put_field(row, field_specs[i].start, field_specs[i].width, values[i]);
}

void decode_fields(const MicroBits& row, MicroFields& f) {
    uint8_t* members[FIELD_COUNT] = {&f.amux, &f.cond, &f.alu, &f.sh, &f.mbr, &f.mar, &f.rd,
                                     &f.wr,   &f.enc,  &f.c,   &f.b,  &f.a,   &f.addr};
    for (int i = 0; i < FIELD_COUNT; i++) {
        int value = 0;
        // The reverse of put_field. Row entries are bytes, and a bits statement may put more than
        // 0 or 1 in them; such an entry is folded into the sum, so encoding the fields again does
        // not give back the same row.
        for (int k = 0; k < field_specs[i].width; k++) value = 2 * value + row.bit[field_specs[i].start + k];
        *members[i] = uint8_t(value);
    }
}

// fields name=value ...: any field values, the others 0.
static bool parse_fields_statement(Assembler& as, Cursor& c, MicroLine& line) {
    MicroFields fields = {};
    uint8_t* members[FIELD_COUNT] = {&fields.amux, &fields.cond, &fields.alu, &fields.sh, &fields.mbr,
                                     &fields.mar,  &fields.rd,   &fields.wr,  &fields.enc, &fields.c,
                                     &fields.b,    &fields.a,    &fields.addr};
    bool given[FIELD_COUNT] = {};
    while (!at_end(c) && peek(c) != ';') {
        size_t pos = c.pos;
        std::string name = is_ident_start(peek(c)) ? lower(read_identifier(c)) : "";
        int index = UNSET;
        for (int i = 0; i < FIELD_COUNT; i++)
            if (name == field_specs[i].name) index = i;
        if (index == UNSET) {
            c.pos = pos;
            fail(as, c, pos, "expected a field name (amux, cond, alu, sh, mbr, mar, rd, wr, enc, c, b, a, addr), found " +
                                 found_text(c));
            return false;
        }
        if (given[index]) {
            fail(as, c, pos, "field " + name + " is given twice");
            return false;
        }
        given[index] = true;
        if (!take_char(c, '=')) {
            fail(as, c, c.pos, "expected '=' after " + name + ", found " + found_text(c));
            return false;
        }
        long long value;
        bool is_label = false;
        int high = (1 << field_specs[index].width) - 1;
        std::string what = "field " + name;
        // Only addr may be a label. Its row entries hold 0 until the label is resolved, which
        // rewrites entries 24 to 31 of the row in place.
        if (index == FIELD_COUNT - 1) {
            if (!take_value(as, c, 0, high, what.c_str(), USE_MICRO_ADDR, as.micro_count, 0, value, is_label))
                return false;
        } else {
            skip_blanks(c);
            size_t value_pos = c.pos;
            if (!read_number(c, value)) {
                fail(as, c, value_pos, "expected a number 0.." + std::to_string(high) + " for " + name + ", found " +
                                           found_text(c));
                return false;
            }
            if (value < 0 || value > high) {
                fail(as, c, value_pos, what + " out of range 0.." + std::to_string(high) + ": " + std::to_string(value));
                return false;
            }
        }
        *members[index] = uint8_t(value);
    }
    // The row is written only after every field has been accepted. A fields statement with no
    // fields gives a row of zeros.
    encode_fields(fields, line.raw_row);
    return true;
}

// bits v0 .. v31: the 32 entries of the row as they stand in the file.
static bool parse_bits_statement(Assembler& as, Cursor& c, MicroLine& line) {
    int count = 0;
    while (!at_end(c) && peek(c) != ';') {
        size_t pos = c.pos;
        long long value;
        if (!read_number(c, value)) {
            fail(as, c, pos, "expected an entry 0..255, found " + found_text(c));
            return false;
        }
        if (value < 0 || value > 255) {
            fail(as, c, pos, "bits entry out of range 0..255: " + std::to_string(value));
            return false;
        }
        // Checked before the store: a 33rd entry would be written past the end of the row.
        if (count == MICRO_BITS) {
            fail(as, c, pos, "bits takes exactly 32 entries, found more");
            return false;
        }
        line.raw_row.bit[count++] = uint8_t(value);
    }
    if (count != MICRO_BITS) {
        fail(as, c, c.pos, "bits takes exactly 32 entries, found " + std::to_string(count));
        return false;
    }
    return true;
}

static bool parse_statement(Assembler& as, Cursor& c, MicroLine& line) {
    skip_blanks(c);
    size_t pos = c.pos;
    std::string word = read_word(c);
    std::string name = lower(word);
    if (word.empty()) {
        fail(as, c, pos, "expected a statement, found " + found_text(c));
        return false;
    }
    // Counted before the statement is understood, so nop, which sets nothing, still makes the line
    // a microinstruction, and build_row can tell whether a raw statement stands alone.
    line.statements++;
    // The assignment test comes first, so keywords are keywords only when no := follows. Something
    // like rd := a is then reported as an unknown register.
    if (!next_is_assign(c)) {
        if (name == "rd") return line.rd = true;
        if (name == "wr") return line.wr = true;
        if (name == "nop") return true;
        if (name == "goto") return parse_target(as, c, line, 3, pos);
        if (name == "if") {
            skip_blanks(c);
            size_t flag_pos = c.pos;
            std::string flag = is_ident_start(peek(c)) ? lower(read_identifier(c)) : "";
            if (flag != "n" && flag != "z") {
                c.pos = flag_pos;
                fail(as, c, flag_pos, "expected 'n' or 'z' after 'if', found " + found_text(c));
                return false;
            }
            if (!take_keyword(as, c, "then", flag.c_str()) || !take_keyword(as, c, "goto", "then")) return false;
            return parse_target(as, c, line, flag == "n" ? 1 : 2, pos);
        }
        if (name == "fields" || name == "bits") {
            line.raw = true;
            line.raw_where = where(c, pos);
            return name == "fields" ? parse_fields_statement(as, c, line) : parse_bits_statement(as, c, line);
        }
        if (register_number(word) != UNSET || name == "mar" || name == "mbr" || name == "alu")
            fail(as, c, c.pos, "expected ':=' after '" + word + "', found " + found_text(c));
        else
            fail(as, c, pos, "expected a statement (an assignment, rd, wr, goto, if, nop), found '" + word + "'");
        return false;
    }
    Assignment assignment = {};
    assignment.dest_text = word;
    assignment.where = where(c, pos);
    if (name == "mar") assignment.dest = DEST_MAR;
    else if (name == "mbr") assignment.dest = DEST_MBR;
    else if (name == "alu") assignment.dest = DEST_ALU;
    else {
        assignment.dest = DEST_REGISTER;
        assignment.reg = register_number(word);
        if (assignment.reg == UNSET) {
            fail(as, c, pos, "unknown register '" + word + "'");
            return false;
        }
    }
    skip_blanks(c);
    // next_is_assign has already seen both characters at this position, so the step stays inside
    // the line.
    c.pos += 2;  // :=
    skip_blanks(c);
    size_t value_pos = c.pos;
    if (!parse_expression(as, c, assignment.value)) return false;
    if (assignment.dest == DEST_MAR) {
        const ValueExpression& v = assignment.value;
        // Only a plain register passes: a shift, a function or mbr would need the ALU path, which
        // does not lead to mar.
        if (v.sh != 0 || v.alu != ALU_PASS || v.operand[0].is_mbr) {
            fail(as, c, value_pos, "mar is loaded from the B bus: mar := takes a register");
            return false;
        }
        // Loading mar twice from the same register is accepted, since it asks for the same bus
        // setting. The comparison is by number, so r10 and a count as equal.
        if (line.mar_reg != UNSET && line.mar_reg != v.operand[0].reg) {
            fail(as, c, pos, "two different registers on the B bus: " + line.mar_text + " and " + v.operand[0].text +
                                 " (mar is loaded from the B bus)");
            return false;
        }
        line.mar_reg = v.operand[0].reg;
        line.mar_text = v.operand[0].text;
        return true;
    }
    line.values.push_back(assignment);
    return true;
}

// The fields that one value puts on the buses, UNSET where it leaves a
// field free.
struct BusUse {
    // A single operand leaves b UNSET, which keeps the B bus free for mar := or for another value.
    int amux, a, b, alu, sh;
    std::string a_text, b_text;
};

static bool place_value(const ValueExpression& e, bool swap, BusUse& use) {
    const Operand& left = e.operand[swap && e.count == 2 ? 1 : 0];
    const Operand* right = e.count == 2 ? &e.operand[swap ? 0 : 1] : nullptr;
    // A swap that would move mbr to the right input is impossible, and this arrangement is dropped
    // rather than reported as a conflict.
    if (right && right->is_mbr) return false;
    use.alu = e.alu;
    use.sh = e.sh;
    use.amux = left.is_mbr ? 1 : 0;
    use.a = left.is_mbr ? UNSET : left.reg;
    use.a_text = left.is_mbr ? "mbr" : left.text;
    use.b = right ? right->reg : UNSET;
    use.b_text = right ? right->text : "";
    return true;
}

enum Clash { CLASH_NONE, CLASH_LEFT, CLASH_A, CLASH_B, CLASH_ALU, CLASH_SH };

// A field that one side leaves free fits anything; only two different demands clash.
static bool clashes(int x, int y) { return x != UNSET && y != UNSET && x != y; }

// Adds one value's bus use to what the line already uses.
static Clash merge_use(BusUse& total, const BusUse& use, std::string& first, std::string& second) {
    // All checks run before total is changed, so a clash leaves it as it was. The input select is
    // compared before the A bus because an mbr on the left leaves a UNSET, and the A bus check
    // alone would miss it.
    if (clashes(total.amux, use.amux)) {
        first = total.a_text;
        second = use.a_text;
        return CLASH_LEFT;
    }
    if (clashes(total.a, use.a)) {
        first = total.a_text;
        second = use.a_text;
        return CLASH_A;
    }
    if (clashes(total.b, use.b)) {
        first = total.b_text;
        second = use.b_text;
        return CLASH_B;
    }
    if (clashes(total.alu, use.alu)) {
        first = alu_names[total.alu];
        second = alu_names[use.alu];
        return CLASH_ALU;
    }
    if (clashes(total.sh, use.sh)) {
        first = shift_names[total.sh];
        second = shift_names[use.sh];
        return CLASH_SH;
    }
    if (use.amux != UNSET) total.amux = use.amux;
    // a_text names whatever feeds the left input, mbr included, so that a later clash can quote it
    // even though a is UNSET.
    if (use.a != UNSET || use.amux == 1) total.a_text = use.a_text;
    if (use.a != UNSET) total.a = use.a;
    if (use.b != UNSET) {
        total.b = use.b;
        total.b_text = use.b_text;
    }
    if (use.alu != UNSET) total.alu = use.alu;
    if (use.sh != UNSET) total.sh = use.sh;
    return CLASH_NONE;
}

struct MergeResult {
    Clash clash;
    // -1 when an arrangement could not be built at all, as opposed to two values disagreeing.
    // total is filled in only when merge_values succeeds.
    int at;  // the value that clashed
    std::string first, second;
    BusUse total;
};

// Puts every value on the buses with the operands of commutative values
// swapped by the bits of swaps; with_mar adds the B bus of mar :=.
static bool merge_values(const MicroLine& line, unsigned swaps, bool with_mar, MergeResult& result) {
    BusUse total = {UNSET, UNSET, UNSET, UNSET, UNSET, "", ""};
    if (with_mar && line.mar_reg != UNSET) {
        total.b = line.mar_reg;
        total.b_text = line.mar_text;
    }
    // The last value's operands change first: the first value stays as
    // written whenever it can.
    int commutative = 0;
    for (const Assignment& a : line.values) commutative += a.value.count == 2;
    for (size_t i = 0; i < line.values.size(); i++) {
        const ValueExpression& e = line.values[i].value;
        bool swap = false;
        if (e.count == 2) {
            // Bit 0 belongs to the last two-operand value. With two of them, swaps 1 turns round
            // only the second and swaps 2 only the first. Values whose bit would be 8 or higher
            // are left as written.
            int bit = --commutative;
            swap = bit < 8 && ((swaps >> bit) & 1);
        }
        BusUse use;
        if (!place_value(e, swap, use)) {
            result.clash = CLASH_NONE;
            result.at = -1;
            return false;
        }
        Clash clash = merge_use(total, use, result.first, result.second);
        if (clash != CLASH_NONE) {
            result.clash = clash;
            result.at = int(i);
            return false;
        }
    }
    result.clash = CLASH_NONE;
    result.total = total;
    return true;
}

static std::string clash_message(Clash clash, const std::string& first, const std::string& second) {
    switch (clash) {
        case CLASH_LEFT: return "the left ALU input cannot be both " + first + " and " + second;
        case CLASH_A: return "two different registers on the A bus: " + first + " and " + second;
        case CLASH_B: return "two different registers on the B bus: " + first + " and " + second;
        case CLASH_ALU: return "two different ALU functions: " + first + " and " + second;
        case CLASH_SH: return "two different shifts: " + first + " and " + second;
        default: return "";
    }
}

static std::string dest_name(const Assignment& a) { return a.dest == DEST_MBR ? "mbr" : a.dest_text; }

// Turns the gathered line into field values, or reports why they do not fit in one row. The row
// keeps its zeros when a fault is found, so the caller can add it either way.
static void build_row(Assembler& as, MicroLine& line, MicroBits& row) {
    if (line.raw) {
        if (line.statements > 1) {
            fail_at(as, line.raw_where, "fields and bits stand alone: no other statement in their microinstruction");
            return;
        }
        row = line.raw_row;
        return;
    }
    MicroFields fields = {};
    fields.rd = line.rd;
    fields.wr = line.wr;
    fields.cond = uint8_t(line.cond);
    fields.addr = uint8_t(line.addr);
    const Assignment* register_dest = nullptr;
    for (const Assignment& a : line.values) {
        if (a.dest == DEST_MBR) fields.mbr = 1;
        if (a.dest != DEST_REGISTER) continue;
        // Several assignments may name the same register, but the C bus goes to one register only,
        // so a second different one is refused before any bus is tried.
        if (register_dest && register_dest->reg != a.reg) {
            fail_at(as, a.where, "two registers written: " + register_dest->dest_text + " and " + a.dest_text +
                                     " (the C bus goes into one register)");
            return;
        }
        register_dest = &a;
        // Only a register destination enables the C bus write; mbr has its own bit, and alu sets
        // neither.
        fields.enc = 1;
        fields.c = uint8_t(a.reg);
    }
    int commutative = 0;
    for (const Assignment& a : line.values) commutative += a.value.count == 2;
    // Each two-operand value can stand either way round, so there are 2^n arrangements, with n
    // capped at 8 to keep the search at 256. With no such value there is one arrangement, which
    // also covers a line with only rd, a jump or mar.
    unsigned combinations = 1u << (commutative < 8 ? commutative : 8);
    // First the values must agree among themselves, then with mar's B bus.
    MergeResult result;
    MergeResult first_failure = {CLASH_NONE, -1, "", "", {}};
    int agreeing = -1;
    bool placed = false;
    // Takes the first arrangement that fits. For mar := b; ac := b + c, arrangement 0 puts c on
    // the B bus and clashes with mar; arrangement 1 puts c on A and b on B, and fits. Keeping the
    // two tests apart lets the message say whether the values disagree among themselves or with
    // mar.
    for (unsigned swaps = 0; swaps < combinations && !placed; swaps++) {
        if (!merge_values(line, swaps, false, result)) {
            if (result.at >= 0 && first_failure.at < 0) first_failure = result;
            continue;
        }
        if (agreeing < 0) agreeing = int(swaps);
        if (merge_values(line, swaps, true, result)) placed = true;
    }
    if (!placed) {
        if (agreeing < 0) {
            const Assignment& later = line.values[first_failure.at < 0 ? 0 : first_failure.at];
            const Assignment& earlier = line.values[0];
            if (later.dest == DEST_MBR || earlier.dest == DEST_MBR) {
                const Assignment& other = later.dest == DEST_MBR ? earlier : later;
                fail_at(as, later.where, "mbr and " + dest_name(other) +
                                             " are given different values, but the MBR is loaded from the C bus");
            } else {
                fail_at(as, later.where, clash_message(first_failure.clash, first_failure.first, first_failure.second) +
                                             " (the C bus carries one value)");
            }
        } else {
            // Repeats the failing merge to get its details, since result may by now belong to a
            // later arrangement. The values agree without mar, so the clash found here is on the B
            // bus.
            merge_values(line, unsigned(agreeing), true, result);
            fail_at(as, line.values[result.at].where, "two different registers on the B bus: " + line.mar_text +
                                                          " (mar := " + line.mar_text + ") and " + result.second);
        }
        return;
    }
    // Fields that no value claimed become 0 here. UNSET must not reach encode_fields, where -1
    // would turn into a field of all ones.
    const BusUse& total = result.total;
    fields.amux = uint8_t(total.amux == 1);
    fields.alu = uint8_t(total.alu == UNSET ? 0 : total.alu);
    fields.sh = uint8_t(total.sh == UNSET ? 0 : total.sh);
    fields.a = uint8_t(total.a == UNSET ? 0 : total.a);
    fields.b = uint8_t(total.b == UNSET ? 0 : total.b);
    fields.mar = line.mar_reg != UNSET;
    encode_fields(fields, row);
}

static void assemble_micro_line(Assembler& as, Cursor& c) {
    MicroLine line = {};
    line.mar_reg = UNSET;
    bool ok = true;
    size_t start = c.pos;
    while (ok) {
        if (at_end(c)) break;
        if (peek(c) == ';') {
            c.pos++;
            continue;
        }
        ok = parse_statement(as, c, line);
        if (ok && !at_end(c) && peek(c) != ';') {
            fail(as, c, c.pos, "expected ';' or the end of the line, found " + found_text(c));
            ok = false;
        }
    }
    // A line without statements adds no row and leaves its labels waiting. If parsing failed, the
    // line still takes a slot, so later rows keep their numbers.
    if (line.statements == 0 && ok) return;  // a label alone names the next one
    // Must come before the counter goes up, or the labels would name the row after this one.
    place_pending_labels(as);
    MicroBits row = {};
    if (ok) build_row(as, line, row);
    if (as.micro_count == CONTROL_STORE_ROWS)
        fail(as, c, start, "too many microinstructions: the control store holds 120");
    // The row is added even when it is faulty and zero, so that the index noted for a jump label
    // in this line still matches its place in rows.
    if (as.micro_count < CONTROL_STORE_ROWS) as.out->rows.push_back(row);
    as.micro_count++;
}

// ---- Mac-1 program, data, registers

struct Mnemonic {
    const char* name;
    // The opcode with its operand bits zero, so an operand can be put in with a plain OR: jump 5
    // is 0x6000 | 5, or 0x6005, and insp 3 is 0xFC03.
    uint16_t bits;
    int operand_width;  // 0: no operand
};
static const Mnemonic mnemonics[] = {
    {"lodd", 0x0000, 12}, {"stod", 0x1000, 12}, {"addd", 0x2000, 12}, {"subd", 0x3000, 12}, {"jpos", 0x4000, 12},
    {"jzer", 0x5000, 12}, {"jump", 0x6000, 12}, {"loco", 0x7000, 12}, {"lodl", 0x8000, 12}, {"stol", 0x9000, 12},
    {"addl", 0xA000, 12}, {"subl", 0xB000, 12}, {"jneg", 0xC000, 12}, {"jnze", 0xD000, 12}, {"call", 0xE000, 12},
    {"pshi", 0xF000, 0},  {"popi", 0xF200, 0},  {"push", 0xF400, 0},  {"pop", 0xF600, 0},   {"retn", 0xF800, 0},
    {"swap", 0xFA00, 0},  {"insp", 0xFC00, 8},  {"desp", 0xFE00, 8},  {"halt", 0xFF00, 0}};

// Moves the cursor only on a match, so the caller can still quote the original text in its
// message.
static bool take_dot_word(Cursor& c) {
    skip_blanks(c);
    if (peek(c) != '.') return false;
    Cursor probe = c;
    probe.pos++;
    if (lower(read_identifier(probe)) != "word") return false;
    c = probe;
    return true;
}

static void add_mac1_word(Assembler& as, const Cursor& c, size_t pos, Word word) {
    // Labels are placed only once the whole line has been accepted. After a faulty line they go on
    // waiting for the next good one, and the error already recorded keeps that address from being
    // used.
    place_pending_labels(as);
    if (as.mac1_count == MAX_MAC1_WORDS)
        fail(as, c, pos, "too many Mac-1 instructions: the program holds 20 (words 0..19)");
    if (as.mac1_count < MAX_MAC1_WORDS) as.out->mac1_words.push_back(word);
    as.mac1_count++;
}

static void assemble_mac1_line(Assembler& as, Cursor& c) {
    if (at_end(c)) return;
    size_t pos = c.pos;
    long long value;
    bool is_label;
    if (take_dot_word(c)) {
        // The range covers both readings of a 16-bit word: -1 and 65535 are two ways to write the
        // same bits.
        if (!take_value(as, c, -32768, 65535, ".word value", USE_MAC1_WORD, as.mac1_count, 0, value, is_label)) return;
        if (!expect_line_end(as, c, "after the value")) return;
        add_mac1_word(as, c, pos, Word(value));
        return;
    }
    std::string word = is_ident_start(peek(c)) ? read_identifier(c) : "";
    const Mnemonic* mnemonic = nullptr;
    for (const Mnemonic& m : mnemonics)
        if (lower(word) == m.name) mnemonic = &m;
    if (!mnemonic) {
        c.pos = pos;
        fail(as, c, pos, "expected a Mac-1 instruction or .word, found " + found_text(c));
        return;
    }
    value = 0;
    if (mnemonic->operand_width) {
        if (at_end(c)) {
            fail(as, c, c.pos, word + " needs an operand (a number 0.." +
                                   std::to_string((1 << mnemonic->operand_width) - 1) + " or a label)");
            return;
        }
        std::string what = word + " operand";
        // The opcode goes along as the base because the word is rebuilt when the label is
        // resolved: jump to a label at 4 becomes 0x6000 | 4. The limit follows the operand width,
        // 4095 for 12 bits and 255 for 8.
        if (!take_value(as, c, 0, (1 << mnemonic->operand_width) - 1, what.c_str(), USE_MAC1_OPERAND,
                        as.mac1_count, mnemonic->bits, value, is_label))
            return;
        if (!expect_line_end(as, c, "after the operand")) return;
    } else if (!at_end(c)) {
        fail(as, c, c.pos, word + " takes no operand, found " + found_text(c));
        return;
    }
    add_mac1_word(as, c, pos, Word(mnemonic->bits | value));
}

static void assemble_data_line(Assembler& as, Cursor& c) {
    if (at_end(c)) return;
    size_t pos = c.pos;
    if (!take_dot_word(c)) {
        fail(as, c, pos, "expected .word in the .data section, found " + found_text(c));
        return;
    }
    do {
        skip_blanks(c);
        size_t value_pos = c.pos;
        long long value;
        bool is_label;
        if (!take_value(as, c, -32768, 65535, ".word value", USE_DATA_WORD, as.data_count, 0, value, is_label)) return;
        // Inside the loop, but only the first value of a list finds labels waiting, so a label
        // before .word 1, 2, 3 names the word that holds 1.
        place_pending_labels(as);
        if (as.data_count == MAX_DATA_WORDS)
            fail(as, c, value_pos, "too many data words: the data area holds 21 (words 20..40)");
        if (as.data_count < MAX_DATA_WORDS) as.out->data_words.push_back(Word(value));
        as.data_count++;
    } while (take_char(c, ','));
    expect_line_end(as, c, "after the value");
}

static void assemble_register_line(Assembler& as, Cursor& c) {
    if (at_end(c)) return;
    size_t pos = c.pos;
    std::string word = read_word(c);
    int reg = register_number(word);
    if (reg == UNSET) {
        c.pos = pos;
        fail(as, c, pos, word.empty() ? "expected a register name, found " + found_text(c)
                                      : "unknown register '" + word + "'");
        return;
    }
    if (!take_char(c, '=')) {
        fail(as, c, c.pos, "expected '=' after " + word + ", found " + found_text(c));
        return;
    }
    long long value;
    bool is_label;
    if (!take_value(as, c, -32768, 65535, "register value", USE_REGISTER, reg, 0, value, is_label)) return;
    if (!expect_line_end(as, c, "after the value")) return;
    // Checked by register number, so a and r10 count as the same register. Without this check a
    // label value, filled in at the end, would override a later plain number.
    if (as.register_set[reg]) {
        fail(as, c, pos, "register " + word + " is already set at " + as.register_where[reg]);
        return;
    }
    as.register_set[reg] = true;
    as.register_where[reg] = where(c, pos);
    as.out->registers[reg] = Word(value);
}

// ---- Files, lines, directives

static bool read_whole_file(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream content;
    content << file.rdbuf();
    // Only the file's own state is checked. Copying an empty file sets the fail bit on content,
    // not on file, so an empty file reads as an empty text and is no error.
    if (file.bad()) return false;
    text = content.str();
    return true;
}

static void assemble_source(Assembler& as, const std::string& name, const std::string& text);

// Where the comment of a line begins (outside a quoted file name), or npos.
static size_t comment_start(const std::string& line) {
    // A # inside double quotes belongs to the file name, as in .include "a#b". A quote left open
    // hides the rest of the line, so no comment is found there.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return i;
    }
    return std::string::npos;
}

// A comment as a program file line: no control character may stand in it
// (a Ctrl-Z would end the file for the reader).
static std::string clean_comment(const std::string& comment) {
    std::string result = comment;
    for (char& c : result)
        if ((unsigned char)c < 32 && c != '\t') c = ' ';
    while (!result.empty() && (result.back() == ' ' || result.back() == '\t')) result.pop_back();
    return result;
}

static void include_file(Assembler& as, Cursor& c, size_t pos) {
    skip_blanks(c);
    size_t name_pos = c.pos;
    if (peek(c) != '"') {
        fail(as, c, name_pos, "expected a file name in double quotes after .include, found " + found_text(c));
        return;
    }
    size_t close = c.text->find('"', c.pos + 1);
    if (close == std::string::npos) {
        fail(as, c, name_pos, "the file name after .include has no closing '\"'");
        return;
    }
    std::string name = c.text->substr(c.pos + 1, close - c.pos - 1);
    c.pos = close + 1;
    if (!expect_line_end(as, c, "after the file name")) return;
    std::string path = name;
    size_t slash = c.file->rfind('/');
    // A relative name is taken from the folder of the including file, so a file in lib/ that
    // includes "x" gets lib/x. Without a slash in the current name, or with an absolute name, the
    // path is used as written.
    if (!name.empty() && name[0] != '/' && slash != std::string::npos) path = c.file->substr(0, slash + 1) + name;
    if (as.depth >= MAX_INCLUDE_DEPTH) {
        fail(as, c, pos, "includes nested too deeply (more than 8 levels)");
        return;
    }
    std::string text;
    if (!read_whole_file(path, text)) {
        fail(as, c, name_pos, "cannot read the included file '" + path + "'");
        return;
    }
    // The nested source works on the same state, so its items follow directly on those before the
    // .include, and labels waiting there name its first item. path and text live until the call
    // returns, as the cursors point into them.
    as.depth++;
    assemble_source(as, path, text);
    as.depth--;
}

// The comment is cut off first, then a directive is looked for, then labels, and what is left goes
// to the parser of the current section. The text is passed by value because the comment is erased
// from it.
static void assemble_line(Assembler& as, const std::string& file, int line_number, std::string text) {
    size_t hash = comment_start(text);
    std::string comment;
    if (hash != std::string::npos) {
        comment = clean_comment(text.substr(hash));
        text.erase(hash);
    }
    Cursor c = {&text, 0, &file, line_number};
    skip_blanks(c);
    if (peek(c) == '.' && is_ident_start(peek(c, 1))) {
        Cursor probe = c;
        probe.pos++;
        std::string directive = lower(read_identifier(probe));
        int section = UNSET;
        for (int s = 0; s < SECTION_COUNT; s++)
            if ("." + directive == section_names[s]) section = s;
        if (section != UNSET) {
            // Sections can only move forward. Naming the current section again is accepted and
            // changes nothing, which lets an included file open with the section it is meant for.
            if (section < as.section)
                fail(as, c, c.pos, std::string(section_names[section]) + " cannot follow " + section_names[as.section] +
                                       " (the sections go .micro, .mac1, .data, .registers)");
            else if (expect_line_end(as, probe, "after the section name") && section > as.section) {
                // Must happen before the switch: labels still waiting get the end address of the
                // section they stand in. Afterwards they would be looked up in the wrong label
                // space and given an address of the new section.
                place_pending_labels(as);
                as.section = Section(section);
            }
            if (!comment.empty()) as.out->comments[as.section].push_back(comment);
            return;
        }
        if (directive == "include") {
            // Stored before the file is read, so this comment comes ahead of the included ones,
            // and in the section the line stands in even if the included file moves on.
            if (!comment.empty()) as.out->comments[as.section].push_back(comment);
            size_t pos = c.pos;
            c = probe;
            include_file(as, c, pos);
            return;
        }
        // .word is an item rather than a directive, so it goes on to the section parser.
        if (directive != "word") {
            fail(as, c, c.pos, "unknown directive '." + directive + "'");
            return;
        }
    }
    if (!comment.empty()) as.out->comments[as.section].push_back(comment);
    take_labels(as, c);
    switch (as.section) {
        case SECTION_MICRO: assemble_micro_line(as, c); break;
        case SECTION_MAC1: assemble_mac1_line(as, c); break;
        case SECTION_DATA: assemble_data_line(as, c); break;
        default: assemble_register_line(as, c); break;
    }
}

static void assemble_source(Assembler& as, const std::string& name, const std::string& text) {
    size_t start = 0;
    int line_number = 1;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line needs no newline, and a final newline does not start another line.
        // Carriage returns are dropped before parsing, so both line-ending styles give the same
        // columns.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::string cleaned;
        for (char ch : line)
            if (ch != '\r') cleaned += ch;
        assemble_line(as, name, line_number, cleaned);
        start = end + 1;
        line_number++;
    }
}

// Runs after the whole source, when each label has its address, which is what makes forward
// references possible. It overwrites the 0 placeholders that take_value left.
static void resolve_label_uses(Assembler& as) {
    Assembly& out = *as.out;
    for (const LabelUse& use : as.uses) {
        bool micro = use.kind == USE_MICRO_ADDR;
        Label* label = find_label(micro ? as.micro_labels : as.memory_labels, use.name);
        if (!label) {
            std::string hint;
            // A name found only in the other label space gets a hint, since a label of the wrong
            // kind is an easier mistake to miss than a misspelling.
            if (find_label(micro ? as.memory_labels : as.micro_labels, use.name))
                hint = micro ? " (a Mac-1 or data label cannot be a jump target)"
                             : " (a microprogram label is no memory address)";
            fail_at(as, use.where, "undefined label '" + use.name + "'" + hint);
            continue;
        }
        int value = label->value;
        if (value > use.limit) {
            fail_at(as, use.where, "label '" + use.name + "' stands for " + std::to_string(value) +
                                       ", out of range 0.." + std::to_string(use.limit));
            continue;
        }
        switch (use.kind) {
            case USE_MICRO_ADDR:
                // Writes just the addr entries, so the rest of the row stays as built. The same
                // code serves goto, if and the addr of a fields statement.
                if (use.index < int(out.rows.size())) put_field(out.rows[use.index], 24, 8, value);
                break;
            case USE_MAC1_OPERAND:
            case USE_MAC1_WORD:
                if (use.index < int(out.mac1_words.size())) out.mac1_words[use.index] = Word(use.base | value);
                break;
            case USE_DATA_WORD:
                if (use.index < int(out.data_words.size())) out.data_words[use.index] = Word(value);
                break;
            case USE_REGISTER: out.registers[use.index] = Word(value); break;
        }
    }
}

bool assemble_text(const std::string& name, const std::string& text, Assembly& assembly, std::string& errors) {
    // Clears what an earlier run left in assembly; errors is only appended to, so a caller can
    // collect the messages of several sources.
    assembly = Assembly{};
    // The values of registers the source does not set: 0, 1 and -1 in registers 5 to 7, 4095 (12
    // ones) in amask and 255 (8 ones) in smask. A .registers line can override each of them, the
    // constants included.
    static const Word default_registers[REGISTER_COUNT] = {0, 0, 0, 0, 0, 0, 1, -1, 4095, 255, 0, 0, 0, 0, 0, 0};
    for (int r = 0; r < REGISTER_COUNT; r++) assembly.registers[r] = default_registers[r];
    Assembler as = {};
    as.out = &assembly;
    as.errors = &errors;
    as.section = SECTION_MICRO;
    assemble_source(as, name, text);
    // Labels at the very end of the source have no item after them and get the address just past
    // the last one.
    place_pending_labels(as);
    // Skipped after an error: a faulty line may have left out its item, so indexes and addresses
    // could be off and would only produce misleading messages. Undefined labels are therefore
    // reported once the other faults are gone.
    if (as.error_count == 0) resolve_label_uses(as);
    return as.error_count == 0;
}

bool assemble_file(const std::string& path, Assembly& assembly, std::string& errors) {
    std::string text;
    if (!read_whole_file(path, text)) {
        // There is no line to point at, so this message carries only the path.
        errors += path + ": error: cannot read the file\n";
        return false;
    }
    return assemble_text(path, text, assembly, errors);
}
