// SPDX-License-Identifier: MIT
// What assembles but would fail at run time, found in a source with no
// error: memory addresses outside the memory, a Mac-1 program with nothing
// to run it, and memory accesses the machine refuses. The program file is
// still written (mic1asm --strict makes these errors).
#include "machine/instruction_set.h"
#include "tools/mic1asm/assembler.h"

static void warn(Assembler& as, const std::string& place, const std::string& message) {
    as.out->warnings.push_back(Warning{place, message});
}

// A direct address or a jump target past the last word: the run ends with
// "Memory address N is outside memory 0 to 40" when it gets there.
static void check_mac1_addresses(Assembler& as) {
    const Assembly& out = *as.out;
    for (size_t i = 0; i < as.mac1_items.size(); i++) {
        const Mac1Item& item = as.mac1_items[i];
        if (!item.instruction) continue;
        OperandKind kind = item.instruction->operand;
        if (kind != OPERAND_ADDRESS && kind != OPERAND_JUMP_TARGET) continue;
        int operand = uint16_t(out.mac1_words[i]) & operand_mask(kind);
        if (operand <= LAST_DATA_WORD) continue;
        std::string what = kind == OPERAND_ADDRESS ? " address " : " target ";
        warn(as, item.operand_where,
             item.instruction->mnemonic + what + std::to_string(operand) +
                 " is outside memory 0 to 40 (the run would end with \"Memory address " + std::to_string(operand) +
                 " is outside memory 0 to 40\")");
    }
}

// Rows in straight-line order: a read or write begun by one row is still
// under way in the next when that one asserts the same signal again, and
// the machine then refuses to load MAR or MBR. After a goto the next row is
// not the one that runs next, so nothing is under way there.
static void check_memory_rows(Assembler& as) {
    const Assembly& out = *as.out;
    bool read_pending = false, write_pending = false;
    for (size_t r = 0; r < out.rows.size(); r++) {
        MicroFields f;
        decode_fields(out.rows[r], f);
        const std::string& place = as.row_where[r];
        if (f.rd && f.wr) warn(as, place, "rd and wr together: the memory does one access at a time");
        bool read_continues = read_pending && f.rd;
        bool write_continues = write_pending && f.wr;
        // MAR is loaded in subcycle 3, MBR in 4: the first of them ends the run.
        const char* loaded = f.mar ? "mar" : f.mbr ? "mbr" : nullptr;
        if ((read_continues || write_continues) && loaded)
            warn(as, place, std::string("loads ") + loaded + " while " + (read_continues ? "a read" : "a write") +
                                " begun by the microinstruction before continues (the run would end with "
                                "\"Cannot change " + loaded + " in middle of read or write\")");
        read_pending = f.rd && !read_continues && f.cond != 3;
        write_pending = f.wr && !write_continues && f.cond != 3;
    }
}

void find_warnings(Assembler& as) {
    if (!as.out->mac1_words.empty() && as.out->rows.empty())
        warn(as, as.first_mac1_where,
             "a Mac-1 program with no microprogram: nothing would run it (.include \"interpreter.mic\" gives the "
             "bundled interpreter)");
    check_memory_rows(as);
    check_mac1_addresses(as);
}
