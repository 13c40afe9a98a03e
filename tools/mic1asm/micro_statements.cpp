// SPDX-License-Identifier: MIT
// The statements of one microinstruction: assignments with their ALU and
// shifter expressions, rd, wr, the jumps, nop, and the raw "fields" and
// "bits" forms. They are collected into a MicroLine; bus_assignment.cpp
// then puts them on the buses.
#include "machine/instruction_set.h"
#include "tools/mic1asm/assembler.h"

// The operand a word names, read at pos.
static bool operand_of_word(Assembler& as, const Cursor& c, const std::string& word, size_t pos, Operand& operand) {
    operand.text = word;
    std::string name = lower(word);
    // mbr gets its own flag and leaves reg at UNSET, so code that uses an operand has to look at
    // is_mbr before it trusts reg.
    if (name == "mbr") {
        operand.is_mbr = true;
        operand.reg = UNSET;
        return true;
    }
    operand.is_mbr = false;
    operand.reg = find_register(word.c_str());
    if (operand.reg == UNSET) {
        // The word is not empty here, since parse_operand refuses an empty one, so back() and
        // name[0] are valid. A word like 7 ends in a digit and does not start like a name, so it
        // gets the message about the constant registers.
        if (name == "mar" || name == "alu")
            fail(as, c, pos, "'" + word + "' is no ALU input (expected a register or mbr)");
        else if (is_decimal_digit(name.back()) && !is_name_start(name[0]))
            fail(as, c, pos, "unknown register '" + word + "' (the constant registers are 0, 1 and -1)");
        else
            fail(as, c, pos, "unknown register '" + word + "'" + register_hint(word));
        return false;
    }
    // Only the first spelling of a register is kept; a later use with another spelling changes
    // nothing.
    note_register_name(as, operand.reg, word);
    return true;
}

// A register or mbr, in any number of parentheses (counted, not nested
// calls: a line of a million '(' must not overflow the stack).
static bool parse_operand(Assembler& as, Cursor& c, Operand& operand) {
    size_t parentheses = 0;
    for (skip_blanks(c); peek(c) == '('; skip_blanks(c)) {
        c.pos++;
        parentheses++;
    }
    // Taken after the opening parentheses, so that an error points at the word itself.
    size_t pos = c.pos;
    std::string word = read_word(c);
    if (word.empty()) {
        fail(as, c, pos, "expected a register or mbr, found " + found_text(c));
        return false;
    }
    if (!operand_of_word(as, c, word, pos, operand)) return false;
    // Each counted '(' needs its ')'. For "((ac)" the count is 2, the first round takes the only
    // ')' and the second one fails.
    for (; parentheses > 0; parentheses--) {
        if (!take_char(c, ')')) {
            fail(as, c, c.pos, "expected ')', found " + found_text(c));
            return false;
        }
    }
    return true;
}

// Reads the right-hand operand and settles which side each operand is on. operand[0] must already
// be filled. On success mbr can only be in operand[0], and operand[1] is a register.
static bool second_operand(Assembler& as, Cursor& c, ValueExpression& e) {
    skip_blanks(c);
    size_t pos = c.pos;
    if (!parse_operand(as, c, e.operand[1])) return false;
    if (e.operand[0].is_mbr && e.operand[1].is_mbr) {
        fail(as, c, pos, "only one ALU input can be mbr (the other one is the B bus)");
        return false;
    }
    if (e.operand[1].is_mbr) {  // the AMUX side; both functions commute
        // For "ac + mbr" this leaves mbr in operand[0] and ac in operand[1], the same as "mbr +
        // ac" gives without a swap.
        Operand mbr = e.operand[1];
        e.operand[1] = e.operand[0];
        e.operand[0] = mbr;
    }
    e.count = 2;
    return true;
}

// Looks ahead on a copy, so the caller's cursor stays where it was. The '(' is part of the test: a
// plain word "band" is left to be read as an operand. name must be given in lower case, because
// the source word is lowered before the comparison.
static bool function_call_follows(const Cursor& c, const char* name) {
    Cursor probe = c;
    skip_blanks(probe);
    if (!is_name_start(peek(probe))) return false;
    if (lower(read_identifier(probe)) != name) return false;
    return take_char(probe, '(');
}

// Skips the name and '(' without checking them, so it may be called only right after
// function_call_follows has returned true at the same position.
static void enter_call(Cursor& c) {
    skip_blanks(c);
    read_identifier(c);
    take_char(c, '(');
}

static bool close_call(Assembler& as, Cursor& c) {
    if (take_char(c, ')')) return true;
    fail(as, c, c.pos, "expected ')', found " + found_text(c) + subtraction_hint(c));
    return false;
}

static bool is_word_char(char c) { return is_name_start(c) || is_decimal_digit(c); }

// Gives the text to append to an error message when the cursor stands at a '-', and an empty
// string otherwise, so callers can append it without a test of their own.
std::string subtraction_hint(const Cursor& c) {
    Cursor probe = c;
    skip_blanks(probe);
    if (peek(probe) != '-') return "";
    // The operand right before the '-', a signed constant with its sign.
    const std::string& text = *c.text;
    // Walks backwards from the '-': first over blanks, then over the word. In "ac -1" end stops
    // behind the c and start at the a, so left is "ac" and the hint proposes "ac + (-1)".
    size_t end = probe.pos;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) end--;
    size_t start = end;
    while (start > 0 && is_word_char(text[start - 1])) start--;
    // The sign belongs to the operand only before a digit. In "-1 -1" left becomes "-1", but in
    // "a+b -1" the '+' is an operator and left is just "b".
    if (start > 0 && start < end && (text[start - 1] == '-' || text[start - 1] == '+') && is_decimal_digit(text[start]))
        start--;
    // With no word right before the '-', as after the ')' of "inv(a) -1", the hint uses x in its
    // place.
    std::string left = start < end ? text.substr(start, end - start) : "x";
    probe.pos++;
    long long value;
    if (read_number(probe, value) && value == 1)
        return " (the ALU has no subtraction: add the constant register -1 instead, as in " + left + " + (-1))";
    return " (the ALU has no subtraction: add the negative instead; -1 is the one negative constant register, "
           "and -y is inv(y) + 1)";
}

// OPERAND, OPERAND + OPERAND, band(OPERAND, OPERAND) or inv(OPERAND).
static bool parse_alu_expression(Assembler& as, Cursor& c, ValueExpression& e) {
    // One operand is assumed here; second_operand raises the count to 2 once it has read the other
    // one.
    e.count = 1;
    // The function forms are tried before a plain operand, because parse_operand would take the
    // name for a register and report it as unknown.
    if (function_call_follows(c, "band")) {
        enter_call(c);
        e.alu = ALU_BAND;
        if (!parse_operand(as, c, e.operand[0])) return false;
        if (!take_char(c, ',')) {
            fail(as, c, c.pos, "expected ',' between the operands of band, found " + found_text(c) + subtraction_hint(c));
            return false;
        }
        return second_operand(as, c, e) && close_call(as, c);
    }
    if (function_call_follows(c, "inv")) {
        enter_call(c);
        e.alu = ALU_INV;
        return parse_operand(as, c, e.operand[0]) && close_call(as, c);
    }
    // parse_expression has already taken an outer shift if there was one, so a shift found here is
    // nested, as in lshift(rshift(ac)).
    if (function_call_follows(c, "lshift") || function_call_follows(c, "rshift")) {
        fail(as, c, c.pos, "only one shift fits in a microinstruction");
        return false;
    }
    if (!parse_operand(as, c, e.operand[0])) return false;
    skip_blanks(c);
    // At most one '+' is taken. In "a + b + c" the cursor stops at the second '+', and the caller
    // reports it: close_call inside a shift, assemble_micro_line otherwise.
    if (peek(c) == '+') {
        c.pos++;
        e.alu = ALU_ADD;
        return second_operand(as, c, e);
    }
    e.alu = ALU_PASS;
    return true;
}

// An ALU expression, possibly inside lshift(...) or rshift(...).
static bool parse_expression(Assembler& as, Cursor& c, ValueExpression& e) {
    // 0 means no shift, which take_mar_assignment relies on to tell a plain register from a
    // shifted one.
    e.sh = 0;
    bool left = function_call_follows(c, "lshift");
    if (left || function_call_follows(c, "rshift")) {
        enter_call(c);
        e.sh = left ? 2 : 1;
        return parse_alu_expression(as, c, e) && close_call(as, c);
    }
    return parse_alu_expression(as, c, e);
}

// Shared by goto and both forms of if, which differ only in cond. statement_pos is the start of
// the whole statement, where a second jump is reported.
static bool parse_target(Assembler& as, Cursor& c, MicroLine& line, int cond, size_t statement_pos) {
    if (line.jump_seen) {
        fail(as, c, statement_pos, "a microinstruction can jump only once (it has one COND and ADDR field)");
        return false;
    }
    // Set before the target is read, so a second jump on the line is reported even when the first
    // one's target is faulty.
    line.jump_seen = true;
    line.cond = cond;
    // A label leaves 0 in line.addr and is noted as a use at micro_count. That is still this
    // line's own row, because assemble_micro_line raises the count last; resolve_label_uses then
    // puts the address into that row.
    const ValueSlot slot = {"jump target", 0, 255, USE_MICRO_ADDR, as.micro_count, 0};
    return take_value(as, c, slot, line.addr);
}

static std::string field_name_list() {
    std::string names;
    for (const MicroField& field : micro_fields) names += std::string(names.empty() ? "" : ", ") + field.name;
    return names;
}

// A field's value: a number, or for ADDR also a label.
static bool take_field_value(Assembler& as, Cursor& c, const MicroField& field, long long& value) {
    // The largest value that fits the width: a field of 2 bits gives (1 << 2) - 1 = 3.
    int high = (1 << field.width) - 1;
    std::string what = std::string("field ") + field.name;
    // Compares addresses, not contents, so field has to be the entry in micro_fields itself; a
    // copy of the ADDR entry would no longer accept labels.
    if (&field == &micro_fields[ADDR_FIELD]) {
        const ValueSlot slot = {what.c_str(), 0, high, USE_MICRO_ADDR, as.micro_count, 0};
        return take_value(as, c, slot, value);
    }
    skip_blanks(c);
    size_t value_pos = c.pos;
    if (!read_number(c, value)) {
        fail(as, c, value_pos, "expected a number 0.." + std::to_string(high) + " for " + field.name + ", found " +
                                   found_text(c));
        return false;
    }
    if (value < 0 || value > high) {
        fail(as, c, value_pos, what + " out of range 0.." + std::to_string(high) + ": " + std::to_string(value));
        return false;
    }
    return true;
}

// fields name=value ...: any field values, the others 0.
static bool parse_fields_statement(Assembler& as, Cursor& c, MicroLine& line) {
    MicroFields fields = {};
    // Indexed by the field's position in micro_fields, which is what the pointer difference below
    // yields.
    bool given[MICRO_FIELD_COUNT] = {};
    while (!at_end(c) && peek(c) != ';') {
        size_t pos = c.pos;
        std::string name = is_name_start(peek(c)) ? lower(read_identifier(c)) : "";
        const MicroField* field = find_micro_field(name.c_str());
        if (!field) {
            // The name has been read already; going back lets found_text show it in the message.
            c.pos = pos;
            fail(as, c, pos, "expected a field name (" + field_name_list() + "), found " + found_text(c));
            return false;
        }
        if (given[field - micro_fields]) {
            fail(as, c, pos, "field " + name + " is given twice");
            return false;
        }
        given[field - micro_fields] = true;
        if (!take_char(c, '=')) {
            fail(as, c, c.pos, "expected '=' after " + name + ", found " + found_text(c));
            return false;
        }
        long long value;
        if (!take_field_value(as, c, *field, value)) return false;
        // field->value is a pointer to the member of MicroFields that this entry describes. The
        // cast comes after take_field_value has checked the range.
        fields.*field->value = uint8_t(value);
    }
    // An addr given as a label is still 0 in this row; its address is put in once all labels are
    // known.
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
        // Checked before the store below, so a 33rd entry is reported instead of being written
        // past the end of the row.
        if (count == MICRO_BITS) {
            fail(as, c, pos, "bits takes exactly 32 entries, found more");
            return false;
        }
        line.raw_row.bit[count++] = uint8_t(value);
    }
    // Too few entries are an error as well; the rest is not filled up with zeros.
    if (count != MICRO_BITS) {
        fail(as, c, c.pos, "bits takes exactly 32 entries, found " + std::to_string(count));
        return false;
    }
    return true;
}

// A statement that is no assignment: word has been read at pos.
static bool parse_keyword_statement(Assembler& as, Cursor& c, MicroLine& line, const std::string& word,
                                    size_t pos) {
    std::string name = lower(word);
    // The assignment also yields the return value true. Saying rd twice on a line has no further
    // effect.
    if (name == "rd") return line.rd = true;
    if (name == "wr") return line.wr = true;
    if (name == "nop") return true;
    if (name == "goto") return parse_target(as, c, line, 3, pos);
    if (name == "if") {
        skip_blanks(c);
        size_t flag_pos = c.pos;
        std::string flag = is_name_start(peek(c)) ? lower(read_identifier(c)) : "";
        // A wrong flag does not end the statement at once. "if x then goto loop" reports x, still
        // reads the target, and returns false in the end because known is false.
        bool known = flag == "n" || flag == "z";
        if (!known) {
            size_t after = c.pos;
            c.pos = flag_pos;
            fail(as, c, flag_pos, "expected 'n' or 'z' after 'if', found " + found_text(c));
            // Read on past a wrong flag that "then" follows, so that the
            // target's errors show too.
            c.pos = after;
            skip_blanks(c);
            Cursor probe = c;
            if (flag.empty() || !is_name_start(peek(probe)) || lower(read_identifier(probe)) != "then") return false;
        }
        // Both keywords are required, and each call names the word before it for the message.
        if (!take_keyword(as, c, "then", flag.c_str()) || !take_keyword(as, c, "goto", "then")) return false;
        // parse_target stands left of && so that it runs even for an unknown flag; the cond chosen
        // for such a flag does not matter, as the statement fails.
        return parse_target(as, c, line, flag == "n" ? 1 : 2, pos) && known;
    }
    if (name == "fields" || name == "bits") {
        // Marks the line as raw before its values are read, and keeps the place of the keyword for
        // later messages.
        line.raw = true;
        line.raw_where = where(c, pos);
        return name == "fields" ? parse_fields_statement(as, c, line) : parse_bits_statement(as, c, line);
    }
    // A word that could be a destination lacks only its ':=', so the error points behind it; with
    // other words the error points at the word itself.
    if (find_register(word.c_str()) != UNSET || name == "mar" || name == "mbr" || name == "alu")
        fail(as, c, c.pos, "expected ':=' after '" + word + "', found " + found_text(c));
    else
        fail(as, c, pos, "expected a statement (an assignment, rd, wr, goto, if, nop), found '" + word + "'");
    return false;
}

// mar := REG: the register goes on the B bus.
static bool take_mar_assignment(Assembler& as, Cursor& c, MicroLine& line, const Assignment& assignment,
                                size_t value_pos) {
    const ValueExpression& v = assignment.value;
    // The value must be a bare register. "mar := ac + 1" fails on alu, "mar := lshift(ac)" on sh,
    // and "mar := mbr" on is_mbr, since mbr comes in on the AMUX side.
    if (v.sh != 0 || v.alu != ALU_PASS || v.operand[0].is_mbr) {
        fail(as, c, value_pos, "mar is loaded from the B bus: mar := takes a register");
        return false;
    }
    // Loading mar twice from the same register is accepted. Register numbers are compared, not the
    // texts, so another spelling of the same register is no conflict.
    if (line.mar_reg != UNSET && line.mar_reg != v.operand[0].reg) {
        fail_at(as, assignment.where, "two different registers on the B bus: " + line.mar_text + " and " +
                                          v.operand[0].text + " (mar is loaded from the B bus)");
        return false;
    }
    line.mar_reg = v.operand[0].reg;
    line.mar_text = v.operand[0].text;
    return true;
}

// DEST := VALUE, with the destination read at pos.
static bool parse_assignment(Assembler& as, Cursor& c, MicroLine& line, const std::string& word, size_t pos) {
    std::string name = lower(word);
    Assignment assignment = {};
    assignment.dest_text = word;
    assignment.where = where(c, pos);
    if (name == "mar") assignment.dest = DEST_MAR;
    else if (name == "mbr") assignment.dest = DEST_MBR;
    else if (name == "alu") assignment.dest = DEST_ALU;
    else {
        assignment.dest = DEST_REGISTER;
        assignment.reg = find_register(word.c_str());
        if (assignment.reg == UNSET) {
            fail(as, c, pos, "unknown register '" + word + "'" + register_hint(word));
            return false;
        }
        note_register_name(as, assignment.reg, word);
    }
    skip_blanks(c);
    // Skipped unchecked: parse_statement comes here only after next_is_assign has seen the ':='.
    c.pos += 2;  // :=
    skip_blanks(c);
    size_t value_pos = c.pos;
    if (!parse_expression(as, c, assignment.value)) return false;
    // mar is kept apart from line.values, because it is loaded from the B bus and not from the ALU
    // and shifter result.
    if (assignment.dest == DEST_MAR) return take_mar_assignment(as, c, line, assignment, value_pos);
    line.values.push_back(assignment);
    return true;
}

// Reads the first word and lets what follows decide: with ':=' it is a destination, without it a
// keyword. On success the cursor is left behind the statement, and the caller checks for ';' or
// the end of the line.
bool parse_statement(Assembler& as, Cursor& c, MicroLine& line) {
    skip_blanks(c);
    size_t pos = c.pos;
    std::string word = read_word(c);
    if (word.empty()) {
        fail(as, c, pos, "expected a statement, found " + found_text(c));
        return false;
    }
    // Counted before the statement is parsed, so nop counts too and gets a row, while a line with
    // nothing but labels stays at 0.
    line.statements++;
    if (!next_is_assign(c)) return parse_keyword_statement(as, c, line, word, pos);
    return parse_assignment(as, c, line, word, pos);
}
