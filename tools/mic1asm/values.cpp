// SPDX-License-Identifier: MIT
// What the lines of every section take: a value (a number in its range, or
// a label that is filled in at the end), and the source's spelling of a
// register.
#include "tools/mic1asm/assembler.h"

bool take_value(Assembler& as, Cursor& c, const ValueSlot& slot, long long& value) {
    skip_blanks(c);
    size_t pos = c.pos;
    std::string range = std::to_string(slot.low) + ".." + std::to_string(slot.high);
    if (read_number(c, value)) {
        if (value < slot.low || value > slot.high) {
            fail(as, c, pos, std::string(slot.what) + " out of range " + range + ": " + std::to_string(value));
            return false;
        }
        return true;
    }
    if (is_name_start(peek(c))) {
        std::string name = read_identifier(c);
        as.uses.push_back(LabelUse{name, where(c, pos), slot.kind, slot.index, slot.base, int(slot.high)});
        value = 0;
        return true;
    }
    fail(as, c, pos,
         std::string("expected ") + slot.what + " (a number " + range + " or a label), found " + found_text(c));
    return false;
}

void note_register_name(Assembler& as, int reg, const std::string& word) {
    if (reg >= 0 && reg < REGISTER_COUNT && as.out->register_names[reg].empty()) as.out->register_names[reg] = word;
}
