// SPDX-License-Identifier: MIT
// Labels, and the lines of each section: a microinstruction, a Mac-1
// instruction or word, data words, a register value. Labels live in two
// spaces (microprogram addresses; memory words), may be used before they
// are defined, and are filled in once the whole source is read.
#include "machine/instruction_set.h"
#include "tools/mic1asm/assembler.h"

// ---- Labels

static Label* find_label(LabelSpace& space, const std::string& name) {
    // The index maps a name to its position in labels. The pointer returned goes into that vector,
    // so it must not be kept across a push_back; null means no such label.
    auto found = space.index.find(name);
    return found == space.index.end() ? nullptr : &space.labels[found->second];
}

// .mac1 and .data share one space, since both fill memory words, so a name can be defined only
// once across the two.
static LabelSpace& label_space(Assembler& as) {
    return as.section == SECTION_MICRO ? as.micro_labels : as.memory_labels;
}

// The address the next item of the current section gets.
static int next_address(const Assembler& as) {
    switch (as.section) {
        case SECTION_MICRO: return as.micro_count;
        case SECTION_MAC1: return as.mac1_count;
        // Data words start at a fixed address, however long the Mac-1 program is: with 20 as the
        // first data word and 2 words taken, the next is 22.
        case SECTION_DATA: return FIRST_DATA_WORD + as.data_count;
        default: return 0;
    }
}

// Gives the waiting labels the address of the item about to be added. It has to run before that
// item's counter goes up, or they would name the one after it. The waiting indexes belong to the
// current section's space, so they must be placed before a change to the other space.
void place_pending_labels(Assembler& as) {
    std::vector<Label>& labels = label_space(as).labels;
    for (int index : as.pending) labels[index].value = next_address(as);
    as.pending.clear();
}

static void define_label(Assembler& as, const Cursor& c, size_t pos, const std::string& name) {
    if (as.section == SECTION_REGISTERS) {
        fail(as, c, pos, "a label cannot stand in the .registers section");
        return;
    }
    LabelSpace& space = label_space(as);
    // The first definition stays in force; the second is reported and not stored.
    if (Label* earlier = find_label(space, name)) {
        fail(as, c, pos, "label '" + name + "' is already defined at " + earlier->where);
        return;
    }
    int index = int(space.labels.size());
    // The address is open until place_pending_labels runs. Until then pending holds the index,
    // which stays valid when the vector grows.
    space.labels.push_back(Label{name, UNSET, where(c, pos)});
    space.index.emplace(name, index);
    as.pending.push_back(index);
}

// Takes every label at the start of a line, so "a: b:" defines both for the same address. The
// cursor moves only when a ':' has been found, which leaves the first word of a statement unread.
void take_labels(Assembler& as, Cursor& c) {
    for (;;) {
        skip_blanks(c);
        if (!is_name_start(peek(c))) return;
        Cursor probe = c;
        size_t pos = probe.pos;
        std::string name = read_identifier(probe);
        skip_blanks(probe);
        // The second test keeps "ac := 1" from defining a label named ac.
        if (peek(probe) != ':' || peek(probe, 1) == '=') return;
        probe.pos++;
        c = probe;
        define_label(as, c, pos, name);
    }
}

// The labels of the space nearest to a name that none of them is.
static std::string label_hint(Assembler& as, const LabelSpace& space, const std::string& name) {
    // The comparisons are summed over all undefined labels. Past the limit the hints are left out,
    // so a source with many labels and many undefined uses does not take time proportional to
    // their product.
    as.hint_comparisons += long(space.labels.size());
    if (as.hint_comparisons > MAX_HINT_COMPARISONS) return "";
    NearNames near;
    start_near_names(near, name, false);
    for (const Label& label : space.labels) consider_near_name(near, label.name);
    return near_names_hint(near, 3);
}

// Fills in the words, rows and registers that take_value left at 0 for a label. It needs the
// labels already placed, so it runs after the last source line.
void resolve_label_uses(Assembler& as) {
    Assembly& out = *as.out;
    // After an error, only the labels that no line defines are reported:
    // the addresses may be off by the lines that failed. When an include
    // failed, its labels are unknown, and so nothing is.
    bool faulty = as.error_count > 0;
    if (faulty && as.include_failed) return;
    for (const LabelUse& use : as.uses) {
        if (as.stopped) return;
        bool micro = use.kind == USE_MICRO_ADDR;
        LabelSpace& space = micro ? as.micro_labels : as.memory_labels;
        Label* label = find_label(space, use.name);
        if (!label) {
            std::string hint;
            // A name defined in the other space gets a message saying so, which helps more than a
            // list of similar names.
            if (find_label(micro ? as.memory_labels : as.micro_labels, use.name))
                hint = micro ? " (a Mac-1 or data label cannot be a jump target)"
                             : " (a microprogram label is no memory address)";
            else
                hint = label_hint(as, space, use.name);
            fail_at(as, use.where, "undefined label '" + use.name + "'" + hint);
            continue;
        }
        if (faulty) continue;
        int value = label->value;
        // The limit is the upper bound of the slot, so a label is held to the same maximum as a
        // number written in its place.
        if (value > use.limit) {
            fail_at(as, use.where, "label '" + use.name + "' stands for " + std::to_string(value) +
                                       ", out of range 0.." + std::to_string(use.limit));
            continue;
        }
        switch (use.kind) {
            case USE_MICRO_ADDR:
                if (use.index < int(out.rows.size())) put_field(out.rows[use.index], micro_fields[ADDR_FIELD], value);
                if (use.index < CONTROL_STORE_ROWS) out.target_labels[use.index] = use.name;
                break;
            case USE_MAC1_OPERAND:
                // An instruction operand records its label's name and then falls through, because
                // its word has to be patched just as a .word is.
                if (use.index < MAX_MAC1_WORDS) out.operand_labels[use.index] = use.name;
                [[fallthrough]];
            case USE_MAC1_WORD:
                // base carries the instruction's own bits, and is 0 for .word. With a base of
                // 0x4000 and a label at 22 (0x16) the word becomes 0x4016.
                if (use.index < int(out.mac1_words.size())) out.mac1_words[use.index] = Word(use.base | value);
                break;
            case USE_DATA_WORD:
                if (use.index < int(out.data_words.size())) out.data_words[use.index] = Word(value);
                break;
            case USE_REGISTER: out.registers[use.index] = Word(value); break;
        }
    }
    // When several labels share an address, the first one defined names it. A label behind the
    // last data word stands for 41, outside the memory, and names no word.
    for (const Label& label : as.memory_labels.labels)
        if (label.value >= 0 && label.value < MEMORY_WORDS && out.word_labels[label.value].empty())
            out.word_labels[label.value] = label.name;
    for (const Label& label : as.micro_labels.labels)
        if (label.value >= 0 && label.value < CONTROL_STORE_ROWS && out.micro_labels[label.value].empty())
            out.micro_labels[label.value] = label.name;
}

// ---- .micro

void assemble_micro_line(Assembler& as, Cursor& c) {
    MicroLine line = {};
    // mar_reg needs UNSET explicitly, because take_mar_assignment takes any other value for a
    // register already on the B bus.
    line.mar_reg = UNSET;
    bool ok = true;
    size_t start = c.pos;
    while (!at_end(c)) {
        if (peek(c) == ';') {
            c.pos++;
            continue;
        }
        bool statement_ok = parse_statement(as, c, line);
        if (statement_ok && !at_end(c) && peek(c) != ';') {
            fail(as, c, c.pos, "expected ';' or the end of the line, found " + found_text(c) + subtraction_hint(c));
            statement_ok = false;
        }
        // The line's other statements are still read, so that one pass
        // reports each of their errors.
        if (!statement_ok) {
            ok = false;
            while (!at_end(c) && peek(c) != ';') c.pos++;
        }
    }
    // The labels stay pending here and go to the next microinstruction. A line with an error does
    // go on and takes up a row, which keeps the later addresses in step.
    if (line.statements == 0 && ok) return;  // a label alone names the next one
    place_pending_labels(as);
    // A faulty line is stored as a row of zeros, so rows and row_where keep one entry for each
    // address.
    MicroBits row = {};
    if (ok) build_row(as, line, row);
    // Tested for equality, so the message comes once: the counter goes on past 120, and later
    // lines are counted but not stored.
    if (as.micro_count == CONTROL_STORE_ROWS)
        fail(as, c, start, "too many microinstructions: the control store holds 120");
    if (as.micro_count < CONTROL_STORE_ROWS) {
        as.out->rows.push_back(row);
        as.row_where.push_back(where(c, start));
    }
    as.micro_count++;
}

// ---- .mac1

static bool take_dot_word(Cursor& c) {
    skip_blanks(c);
    if (peek(c) != '.') return false;
    Cursor probe = c;
    probe.pos++;
    // The cursor moves past ".word" only when the whole word matches; on failure just the blanks
    // are skipped. Upper case is accepted as well.
    if (lower(read_identifier(probe)) != "word") return false;
    c = probe;
    return true;
}

// Appends one word and its item together, so the same index finds both; check_mac1_addresses
// depends on that.
static void add_mac1_word(Assembler& as, const Cursor& c, size_t pos, Word word, const Mac1Item& item) {
    place_pending_labels(as);
    if (as.mac1_count == 0) as.first_mac1_where = where(c, pos);
    if (as.mac1_count == MAX_MAC1_WORDS)
        fail(as, c, pos, "too many Mac-1 instructions: the program holds 20 (words 0..19)");
    if (as.mac1_count < MAX_MAC1_WORDS) {
        as.out->mac1_words.push_back(word);
        as.mac1_items.push_back(item);
    }
    as.mac1_count++;
}

// The operand of an instruction, written as word; false after an error.
static bool take_mac1_operand(Assembler& as, Cursor& c, const std::string& word, Mac1Item& item,
                              long long& value) {
    const Mac1Instruction& instruction = *item.instruction;
    value = 0;
    // A mask of 0 means the instruction takes no operand, and value stays 0 so that it adds
    // nothing to the instruction's bits.
    int high = operand_mask(instruction.operand);
    if (high == 0) {
        if (at_end(c)) return true;
        fail(as, c, c.pos, word + " takes no operand, found " + found_text(c));
        return false;
    }
    if (at_end(c)) {
        fail(as, c, c.pos, word + " needs an operand (a number 0.." + std::to_string(high) + " or a label)");
        return false;
    }
    item.operand_where = where(c, c.pos);
    std::string what = word + " operand";
    // mac1_count is still the index of this very word, as add_mac1_word raises it later. The
    // instruction's bits go along so that the whole word can be rebuilt when a label is resolved.
    const ValueSlot slot = {what.c_str(), 0, high, USE_MAC1_OPERAND, as.mac1_count, instruction.bits};
    return take_value(as, c, slot, value) && expect_line_end(as, c, "after the operand");
}

void assemble_mac1_line(Assembler& as, Cursor& c) {
    if (at_end(c)) return;
    size_t pos = c.pos;
    long long value;
    if (take_dot_word(c)) {
        // The range covers signed and unsigned spellings of 16 bits: -1 and 65535 both become the
        // word 0xFFFF.
        const ValueSlot slot = {".word value", -32768, 65535, USE_MAC1_WORD, as.mac1_count, 0};
        if (!take_value(as, c, slot, value) || !expect_line_end(as, c, "after the value")) return;
        // The null instruction marks a plain word, which the address check passes over.
        add_mac1_word(as, c, pos, Word(value), Mac1Item{nullptr, ""});
        return;
    }
    std::string word = is_name_start(peek(c)) ? read_identifier(c) : "";
    const Mac1Instruction* instruction = find_mac1_instruction(word.c_str());
    if (!instruction) {
        c.pos = pos;
        std::vector<const char*> mnemonics;
        for (const Mac1Instruction& known : mac1_instructions) mnemonics.push_back(known.mnemonic);
        fail(as, c, pos, "expected a Mac-1 instruction or .word, found " + found_text(c) + did_you_mean(word, mnemonics));
        return;
    }
    Mac1Item item = {instruction, ""};
    // A faulty line adds no word, so the addresses after it shift; that does no harm, since after
    // an error no label is filled in.
    if (!take_mac1_operand(as, c, word, item, value)) return;
    add_mac1_word(as, c, pos, Word(instruction->bits | value), item);
}

// ---- .data

void assemble_data_line(Assembler& as, Cursor& c) {
    if (at_end(c)) return;
    size_t pos = c.pos;
    if (!take_dot_word(c)) {
        fail(as, c, pos, "expected .word in the .data section, found " + found_text(c));
        return;
    }
    // Each value in the list gets a word of its own. Labels before the list name the first one,
    // because placing them empties pending: "x: .word 5, 6" with 2 words taken puts x at 22 and
    // the 6 at 23.
    do {
        skip_blanks(c);
        size_t value_pos = c.pos;
        long long value;
        const ValueSlot slot = {".word value", -32768, 65535, USE_DATA_WORD, as.data_count, 0};
        // Values earlier in the list stay stored when a later one fails.
        if (!take_value(as, c, slot, value)) return;
        place_pending_labels(as);
        if (as.data_count == MAX_DATA_WORDS)
            fail(as, c, value_pos, "too many data words: the data area holds 21 (words 20..40)");
        if (as.data_count < MAX_DATA_WORDS) as.out->data_words.push_back(Word(value));
        as.data_count++;
    } while (take_char(c, ','));
    expect_line_end(as, c, "after the value");
}

// ---- .registers

void assemble_register_line(Assembler& as, Cursor& c) {
    if (at_end(c)) return;
    size_t pos = c.pos;
    std::string word = read_word(c);
    int reg = find_register(word.c_str());
    if (reg == UNSET) {
        c.pos = pos;
        fail(as, c, pos, word.empty() ? "expected a register name, found " + found_text(c)
                                      : "unknown register '" + word + "'" + register_hint(word));
        return;
    }
    if (!take_char(c, '=')) {
        fail(as, c, c.pos, "expected '=' after " + word + ", found " + found_text(c));
        return;
    }
    long long value;
    const ValueSlot slot = {"register value", -32768, 65535, USE_REGISTER, reg, 0};
    if (!take_value(as, c, slot, value) || !expect_line_end(as, c, "after the value")) return;
    // Checked by register number, so a second spelling of the same register counts as a repeat
    // too. The first value stays.
    if (as.register_set[reg]) {
        fail(as, c, pos, "register " + word + " is already set at " + as.register_where[reg]);
        return;
    }
    as.register_set[reg] = true;
    note_register_name(as, reg, word);
    as.register_where[reg] = where(c, pos);
    // With a label this stores 0 for now, and resolve_label_uses writes the address over it.
    as.out->registers[reg] = Word(value);
}
