// SPDX-License-Identifier: MIT
// The instruction set table: every Mac-1 instruction and every field value
// assembles, decodes and lists back through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/instruction_set.h"
#include "tools/mic1asm/asm.h"

namespace {

// A failed assembly is recorded without stopping the test, and whatever was assembled is still
// returned, so callers assert the row or word count before they index into it.
Assembly assemble_ok(const std::string& source) {
    Assembly assembly;
    std::string errors;
    EXPECT_TRUE(assemble_text("t.mic", source, assembly, errors)) << source << "\n" << errors;
    return assembly;
}

// Each field must start where the one before it ended, so a gap or an overlap fails at the field
// that causes it, and the sum of the widths must come out at MICRO_BITS.
TEST(InstructionSet, FieldsCoverTheRowInOrder) {
    int next_bit = 0;
    for (const MicroField& field : micro_fields) {
        EXPECT_EQ(field.first_bit, next_bit) << field.name;
        next_bit = field.first_bit + field.width;
    }
    EXPECT_EQ(next_bit, MICRO_BITS);
    // ADDR_FIELD is an index into the table, so moving rows without adjusting it fails here.
    EXPECT_STREQ(micro_fields[ADDR_FIELD].name, "addr");
}

TEST(InstructionSet, EveryFieldValueRoundTrips) {
    for (const MicroField& field : micro_fields) {
        // A field of width 2, for instance, is tried with 0, 1, 2 and 3.
        for (int value = 0; value < (1 << field.width); value++) {
            std::string statement = std::string("fields ") + field.name + "=" + std::to_string(value) + "\n";
            Assembly assembly = assemble_ok(statement);
            ASSERT_EQ(assembly.rows.size(), 1u) << statement;
            const MicroBits& row = assembly.rows[0];
            // The machine's decode finds the value in this field alone.
            MicroFields decoded;
            decode_fields(row, decoded);
            // The table holds a pointer to member for each field, which lets one loop read the
            // whole decoded struct; all fields but the one under test must be 0.
            for (const MicroField& other : micro_fields)
                EXPECT_EQ(decoded.*other.value, &other == &field ? value : 0) << statement << other.name;
            // The listing gives the row back, in whichever form it chooses.
            std::string listed = micro_statement_text(row);
            // The listing may be worded differently from the statement, so the assembled bits are
            // compared and not the text.
            Assembly again = assemble_ok(listed + "\n");
            ASSERT_EQ(again.rows.size(), 1u) << listed;
            EXPECT_EQ(memcmp(again.rows[0].bit, row.bit, MICRO_BITS), 0) << statement << " listed as " << listed;
        }
    }
}

TEST(InstructionSet, EveryMac1InstructionRoundTrips) {
    for (const Mac1Instruction& instruction : mac1_instructions) {
        // The fixed bits and the operand bits must not overlap, or the OR below would lose part of
        // the operand.
        uint16_t mask = operand_mask(instruction.operand);
        EXPECT_EQ(instruction.bits & mask, 0) << instruction.mnemonic;
        // Tries the two smallest operands and the largest; with a mask of 0, the 1 is skipped and
        // no operand is written.
        for (int operand : {0, 1, int(mask)}) {
            if (operand > mask) continue;
            std::string text = instruction.mnemonic;
            if (mask) text += " " + std::to_string(operand);
            Assembly assembly = assemble_ok(".mac1\n" + text + "\n");
            ASSERT_EQ(assembly.mac1_words.size(), 1u) << text;
            uint16_t word = uint16_t(assembly.mac1_words[0]);
            EXPECT_EQ(word, instruction.bits | operand) << text;
            // Comparing addresses demands this very table entry, so two instructions whose
            // patterns overlap would be noticed.
            EXPECT_EQ(decode_mac1_word(word), &instruction) << text;
            EXPECT_EQ(mac1_word_text(Word(word)), text);
        }
    }
}

// Every 16-bit word lists as an instruction or a .word that assembles to it.
TEST(InstructionSet, EveryWordListsBackToItself) {
    // The words go through in programs of at most FIRST_DATA_WORD words; the last may be shorter,
    // hence the check against count.
    for (int first = 0; first < 65536; first += FIRST_DATA_WORD) {
        std::string source = ".mac1\n";
        int count = 0;
        for (int word = first; word < 65536 && count < FIRST_DATA_WORD; word++, count++)
            source += mac1_word_text(Word(word)) + "\n";
        Assembly assembly = assemble_ok(source);
        ASSERT_EQ(int(assembly.mac1_words.size()), count);
        for (int i = 0; i < count; i++) ASSERT_EQ(uint16_t(assembly.mac1_words[i]), first + i) << source;
    }
}

TEST(InstructionSet, RegisterSpellings) {
    for (int r = 0; r < REGISTER_COUNT; r++) {
        const RegisterName& entry = register_table[r];
        for (const char* spelling : {entry.name, entry.constant, entry.also}) {
            if (!spelling) continue;
            EXPECT_EQ(find_register(spelling), r) << spelling;
        }
        // Both cases of the letter are accepted before a register number.
        EXPECT_EQ(find_register(("r" + std::to_string(r)).c_str()), r);
        EXPECT_EQ(find_register(("R" + std::to_string(r)).c_str()), r);
    }
    for (const char* none : {"", "r16", "r05", "r1x", "+0", "-0", "pcx", "mbr", "2"})
        EXPECT_EQ(find_register(none), -1) << none;
    // The loop above takes its expected numbers from the table itself; this one is fixed
    // independently of it.
    EXPECT_EQ(find_register("AMASK"), 8);
}

}  // namespace
