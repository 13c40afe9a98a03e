// SPDX-License-Identifier: MIT
// mic1asm: what each statement form puts into the program file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "machine/machine.h"
#include "tools/mic1asm/asm.h"

namespace {

// Assembles short source texts and compares the result with expected values: microinstruction rows
// as raw entries or as named fields, Mac-1 words in hex, data words, registers, collected comments
// and the finished program file. Most tests go through assemble_ok, which records a failure
// together with the source and the assembler's messages, yet still returns the Assembly. Where a
// test asserts the row count first, that keeps it from indexing rows that do not exist. fields_of
// and row_text turn a row into text, so a mismatch shows the whole row at once.
Assembly assemble_ok(const std::string& source) {
    Assembly assembly;
    std::string errors;
    bool ok = assemble_text("t.mic", source, assembly, errors);
    EXPECT_TRUE(ok) << source << "\n" << errors;
    return assembly;
}

// The fields of a row as the machine reads them, written "name=value" for
// every field that is not 0.
std::string fields_of(const MicroBits& row) {
    MicroBits bits;
    memcpy(bits.bit, row.bit, MICRO_BITS);
    struct Field {
        const char* name;
        int count, start;
    };
    // Each entry is a name, a width and a first position. The widths add up to 32 with no gap or
    // overlap, and the order here is the order in which the expected strings must name their
    // fields.
    static const Field fields[] = {{"amux", 1, 0}, {"cond", 2, 1}, {"alu", 2, 3}, {"sh", 2, 5},  {"mbr", 1, 7},
                                   {"mar", 1, 8},  {"rd", 1, 9},   {"wr", 1, 10}, {"enc", 1, 11}, {"c", 4, 12},
                                   {"b", 4, 16},   {"a", 4, 20},   {"addr", 8, 24}};
    std::string text;
    for (const Field& f : fields) {
        int value = extract_field(f.count, f.start, bits);
        // A field that is 0 leaves no trace, so "goto 0" reads as "cond=3" alone and a nop as the
        // empty string.
        if (value) text += std::string(text.empty() ? "" : " ") + f.name + "=" + std::to_string(value);
    }
    return text;
}

// Prints the entries as numbers without going through the field table, so a misplaced bit shows up
// even if that table had the same mistake, and entries above 1 stay visible.
std::string row_text(const MicroBits& row) {
    std::string text;
    for (int i = 0; i < MICRO_BITS; i++) text += std::string(i ? " " : "") + std::to_string(row.bit[i]);
    return text;
}

TEST(AsmEncoding, BitLayoutMatchesTheProgramFile) {
    // ac := ac + 1 with register 6 holding 1: A 1, B 6, C 1, ENC.
    Assembly a = assemble_ok("ac := ac + 1\n");
    ASSERT_EQ(a.rows.size(), 1u);
    // Entry 11 is ENC, then come three groups of four, highest bit first: C 0001, B 0110, A 0001.
    // The addition itself leaves the ALU field at 0.
    EXPECT_EQ(row_text(a.rows[0]), "0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0");
    a = assemble_ok("fields amux=1 cond=2 alu=1 sh=2 mbr=1 mar=0 rd=1 wr=0 enc=1 c=9 b=6 a=5 addr=165\n");
    // Sets neighbouring fields to differing patterns, so that swapped fields or a reversed bit
    // order would show: c=9 gives 1001, b=6 gives 0110, a=5 gives 0101 and addr=165 gives
    // 10100101.
    EXPECT_EQ(row_text(a.rows[0]), "1 1 0 0 1 1 0 1 0 1 0 1 1 0 0 1 0 1 1 0 0 1 0 1 1 0 1 0 0 1 0 1");
}

// A source line without its newline, and the fields expected in the order of fields_of. In the
// cases, cond is 1 for n, 2 for z and 3 for a plain goto; alu is 0 for a sum, 1 for band, 2 for
// passing A on and 3 for inv. The MBR enters through amux in place of A, so its partner has to go
// to B: "ac := ac + mbr" gives b=1 and no a.
struct StatementCase {
    const char* source;
    const char* fields;
};

// Every statement form, with the fields it must set (all others 0).
const StatementCase statement_cases[] = {
    {"nop", ""},
    {"mar := pc; rd;", "mar=1 rd=1"},
    {"pc := pc + 1; rd;", "rd=1 enc=1 b=6"},
    {"ir := mbr; if n then goto 28;", "amux=1 cond=1 alu=2 enc=1 c=3 addr=28"},
    {"tir := lshift(ir + ir); if n then goto 7;", "cond=1 sh=2 enc=1 c=4 b=3 a=3 addr=7"},
    {"alu := tir; if z then goto 22;", "cond=2 alu=2 a=4 addr=22"},
    {"ac := mbr + ac; goto 0;", "amux=1 cond=3 enc=1 c=1 b=1"},
    {"ac := ac + mbr", "amux=1 enc=1 c=1 b=1"},
    {"a := inv(mbr);", "amux=1 alu=3 enc=1 c=10"},
    {"pc := band(ir, amask); goto 0;", "cond=3 alu=1 enc=1 b=8 a=3"},
    {"ac := band(mbr, sp)", "amux=1 alu=1 enc=1 c=1 b=2"},
    {"ac := band(sp, mbr)", "amux=1 alu=1 enc=1 c=1 b=2"},
    {"sp := sp + (-1);", "enc=1 c=2 b=7 a=2"},
    {"sp := sp + -1", "enc=1 c=2 b=7 a=2"},
    {"sp := sp + +1", "enc=1 c=2 b=6 a=2"},
    {"ac := 0", "alu=2 enc=1 c=1 a=5"},
    {"mar := sp; mbr := ac; wr;", "alu=2 mbr=1 mar=1 wr=1 b=2 a=1"},
    {"mbr := ac; mar := ir; wr;", "alu=2 mbr=1 mar=1 wr=1 b=3 a=1"},
    {"ac := rshift(ac)", "alu=2 sh=1 enc=1 c=1 a=1"},
    {"tir := lshift(tir); if n then goto 40;", "cond=1 alu=2 sh=2 enc=1 c=4 a=4 addr=40"},
    {"ac := lshift(inv(mbr))", "amux=1 alu=3 sh=2 enc=1 c=1"},
    {"a := rshift(band(ac, smask))", "alu=1 sh=1 enc=1 c=10 b=9 a=1"},
    {"alu := ac; if n then goto 0;", "cond=1 alu=2 a=1"},
    {"ac := band(ir, amask); goto 0;", "cond=3 alu=1 enc=1 c=1 b=8 a=3"},
    // mar's register must be on the B bus: the sum is swapped to put it there.
    {"mar := sp; ac := sp + pc", "mar=1 enc=1 c=1 b=2"},
    {"mar := sp; sp := sp + 1; rd", "mar=1 rd=1 enc=1 c=2 b=2 a=6"},
    // One value on the C bus, written to a register and the MBR.
    {"ac := pc + 1; mbr := 1 + pc", "mbr=1 enc=1 c=1 b=6"},
    {"alu := ac; ac := ac", "alu=2 enc=1 c=1 a=1"},
    {"mar := pc; mar := pc; rd; rd", "mar=1 rd=1"},
    {"rd; wr", "rd=1 wr=1"},
    {"goto 255", "cond=3 addr=255"},
    {"r15 := r14 + r13", "enc=1 c=15 b=13 a=14"},
    {"AC := PC + 1; IF Z THEN GOTO 3", "cond=2 enc=1 c=1 b=6 addr=3"},
    {"ac := (mbr) + (sp)", "amux=1 enc=1 c=1 b=2"},
    {"fields c=3 addr=7", "c=3 addr=7"},
    {"fields sh=3 b=15", "sh=3 b=15"},
};

TEST(AsmEncoding, EveryStatementForm) {
    for (const StatementCase& test : statement_cases) {
        Assembly a = assemble_ok(std::string(test.source) + "\n");
        // Each source must make exactly one row, however many statements it joins with semicolons.
        // A wrong count ends the whole test here, while a wrong field below only reports its
        // source and lets the remaining cases run.
        ASSERT_EQ(a.rows.size(), 1u) << test.source;
        EXPECT_EQ(fields_of(a.rows[0]), test.fields) << test.source;
    }
}

TEST(AsmEncoding, BitsGivesTheEntriesAsTheyStand) {
    // Entries such as 255, 2 and 7 must come through unchanged, neither cut down to one bit nor
    // refused.
    Assembly a = assemble_ok(".micro\nbits 255 2 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7 1\n");
    EXPECT_EQ(row_text(a.rows[0]), "255 2 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7 1");
}

TEST(AsmEncoding, LabelsAndAddresses) {
    Assembly a = assemble_ok(
        "start: goto later      # forward\n"
        "       goto start\n"
        "later:\n"
        "# a label alone names the next microinstruction\n"
        "       if n then goto end\n"
        "Later: goto Later      # labels are case-sensitive\n"
        "x: y:  fields cond=3 addr=y\n"
        "end:\n");
    ASSERT_EQ(a.rows.size(), 5u);
    // The label "later" stands alone on its line, and the comment line after it makes no row, so
    // it names row 2.
    EXPECT_EQ(fields_of(a.rows[0]), "cond=3 addr=2");
    // The target is row 0, which fields_of leaves out.
    EXPECT_EQ(fields_of(a.rows[1]), "cond=3");
    EXPECT_EQ(fields_of(a.rows[2]), "cond=1 addr=5");  // end: past the last one
    // "Later" is row 3 while "later" stays row 2; folding the case would make them one label.
    EXPECT_EQ(fields_of(a.rows[3]), "cond=3 addr=3");
    // Two labels may stand before one statement, and a label also serves as the addr value of a
    // fields statement.
    EXPECT_EQ(fields_of(a.rows[4]), "cond=3 addr=4");
}

TEST(AsmEncoding, EmptyStatementsMakeNoMicroinstruction) {
    EXPECT_EQ(assemble_ok(";\n  ;;\n\n# only a comment\n").rows.size(), 0u);
}

std::string hex(Word w) {
    char text[8];
    // The cast to 16 bits keeps a negative word at four digits. Without it FF00 would be widened
    // to FFFFFF00, which does not fit the buffer.
    snprintf(text, sizeof text, "%04X", unsigned(uint16_t(w)));
    return text;
}

TEST(AsmEncoding, EveryMac1Mnemonic) {
    Assembly a = assemble_ok(
        ".mac1\n"
        "LODD 1\nSTOD 2\nADDD 3\nSUBD 4\nJPOS 5\nJZER 6\nJUMP 7\nLOCO 4095\nlodl 9\nStol 10\n"
        "ADDL 11\nSUBL 12\nJNEG 13\nJNZE 14\nCALL 15\nPSHI\nPOPI\nPUSH\nPOP\nRETN\n");
    std::string words;
    for (Word w : a.mac1_words) words += hex(w) + " ";
    // The first fifteen mnemonics hold the opcode in the top hex digit and a 12-bit operand below
    // it, so LOCO 4095 becomes 7FFF. Those starting with F use further high bits to tell
    // themselves apart. The source also mixes upper and lower case on purpose of the check: "lodl
    // 9" must give 8009.
    EXPECT_EQ(words,
              "0001 1002 2003 3004 4005 5006 6007 7FFF 8009 900A A00B B00C C00D D00E E00F F000 F200 F400 F600 "
              "F800 ");
    a = assemble_ok(".mac1\nSWAP\nINSP 255\nDESP 3\nHALT\n.word 65535\n.word -32768\n.word 4660\n");
    words.clear();
    for (Word w : a.mac1_words) words += hex(w) + " ";
    // INSP and DESP carry an 8-bit operand in the low byte. A .word takes signed and unsigned
    // spellings of 16 bits: 65535 gives FFFF and -32768 gives 8000.
    EXPECT_EQ(words, "FA00 FCFF FE03 FF00 FFFF 8000 1234 ");
}

TEST(AsmEncoding, Mac1DataAndRegisterLabels) {
    Assembly a = assemble_ok(
        "mar := pc; rd\n"
        ".mac1\n"
        "top:  LODD x\n"
        "      JUMP top\n"
        "      CALL done\n"
        "      INSP x\n"
        "done: .word end\n"
        "end:\n"
        ".data\n"
        "x:    .word -7\n"
        "pair: .word 1, two\n"
        "two:  .word 65535\n"
        "      .word top\n"
        ".registers\n"
        "sp = pair\n"
        "R10 = -5\n"
        "amask = 65535\n");
    std::string words;
    for (Word w : a.mac1_words) words += hex(w) + " ";
    // Program labels count from 0 within the Mac-1 section, whatever microinstructions come before
    // it, while data labels count from word 20. So x is 20 (0014), done is 4 (E004), and end, just
    // past the last word, is 5.
    EXPECT_EQ(words, "0014 6000 E004 FC14 0005 ");
    ASSERT_EQ(a.data_words.size(), 5u);
    EXPECT_EQ(a.data_words[0], -7);
    EXPECT_EQ(a.data_words[1], 1);
    // The label "two" is used before its definition; x is word 20, pair fills 21 and 22, so two is
    // 23.
    EXPECT_EQ(a.data_words[2], 23);
    EXPECT_EQ(a.data_words[3], -1);
    EXPECT_EQ(a.data_words[4], 0);
    // Registers that the source does not name keep their defaults, such as 1 and -1 in registers 6
    // and 7. Here sp receives the address of pair, 21, and 65535 is stored in amask as -1.
    const Word registers[REGISTER_COUNT] = {0, 0, 21, 0, 0, 0, 1, -1, -1, 255, -5, 0, 0, 0, 0, 0};
    for (int r = 0; r < REGISTER_COUNT; r++) EXPECT_EQ(a.registers[r], registers[r]) << "register " << r;
}

TEST(AsmEncoding, RegisterDefaultsAndNames) {
    Assembly a = assemble_ok("nop\n");
    // The expected operands in the statement cases rest on these values: the constants 0, 1 and -1
    // are read from registers 5, 6 and 7.
    const Word defaults[REGISTER_COUNT] = {0, 0, 0, 0, 0, 0, 1, -1, 4095, 255, 0, 0, 0, 0, 0, 0};
    for (int r = 0; r < REGISTER_COUNT; r++) EXPECT_EQ(a.registers[r], defaults[r]) << "register " << r;
    EXPECT_TRUE(a.mac1_words.empty());
    EXPECT_TRUE(a.data_words.empty());
    a = assemble_ok(
        ".registers\npc = 1\nac = 2\nsp = 3\nir = 4\ntir = 5\n0 = 6\n+1 = 7\n-1 = 8\nAMASK = 9\nsmask = 10\n"
        "a = 11\nb = 12\nc = 13\nd = 14\ne = 15\nf = 16\n");
    // Every register gets its own number plus one, so a name tied to the wrong register shows up.
    // "0", "+1" and "-1" on the left are register names here, not values.
    for (int r = 0; r < REGISTER_COUNT; r++) EXPECT_EQ(a.registers[r], r + 1) << "register " << r;
}

TEST(AsmEncoding, IncludeInsertsTheFileWhereItStands) {
    // The process number keeps test runs going on at the same time out of each other's directory.
    std::string dir = testing::TempDir() + "asm_include_" + std::to_string(getpid());
    std::string mkdir = "mkdir -p " + dir + "/lib";
    ASSERT_EQ(system(mkdir.c_str()), 0);
    FILE* f = fopen((dir + "/lib/common.mic").c_str(), "w");
    fputs("# shared part\nloop: ac := ac + 1; goto loop\n.include \"more.mic\"\n", f);
    fclose(f);
    f = fopen((dir + "/lib/more.mic").c_str(), "w");
    fputs("goto loop\n", f);
    fclose(f);
    f = fopen((dir + "/main.mic").c_str(), "w");
    // The nop before the include takes row 0, so the included loop label must become 1 rather than
    // 0.
    fputs("nop\n.include \"lib/common.mic\"   # the loop\n.mac1\nHALT\n", f);
    fclose(f);
    Assembly a;
    std::string errors;
    ASSERT_TRUE(assemble_file(dir + "/main.mic", a, errors)) << errors;
    ASSERT_EQ(a.rows.size(), 3u);
    EXPECT_EQ(fields_of(a.rows[1]), "cond=3 enc=1 c=1 b=6 a=1 addr=1");
    // more.mic is found beside common.mic, the file that includes it, not beside main.mic, and it
    // can use a label defined in common.mic.
    EXPECT_EQ(fields_of(a.rows[2]), "cond=3 addr=1");
    ASSERT_EQ(a.comments[SECTION_MICRO].size(), 2u);
    // The comment on the include line comes before those of the file it brings in.
    EXPECT_EQ(a.comments[SECTION_MICRO][0], "# the loop");
    EXPECT_EQ(a.comments[SECTION_MICRO][1], "# shared part");
    std::string rm = "rm -rf " + dir;
    (void)!system(rm.c_str());
}

// A byte order mark before the first line, as some editors write it, changes
// nothing: not the program file, not the column of a fault.
TEST(AsmEncoding, ByteOrderMarkIsNoPartOfTheSource) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string source = "# first\r\nac := ac + 1\r\n.data\n.word 7\n";
    EXPECT_EQ(program_file_text(assemble_ok(bom + source), "t.mic"), program_file_text(assemble_ok(source), "t.mic"));
    Assembly a;
    std::string errors;
    EXPECT_FALSE(assemble_text("t.mic", bom + "ac := qq\n", a, errors));
    // Column 7 is where qq starts in the visible text; counting the three bytes of the mark would
    // give 10.
    EXPECT_EQ(errors, "t.mic:1:7: error: unknown register 'qq'\n");
}

TEST(AsmEncoding, ProgramFileCarriesCommentsBeforeEachSection) {
    Assembly a = assemble_ok(
        "# the microprogram\r\n"
        "ac := ac + 1   # counts\n"
        ".mac1          # the program\n"
        "HALT\n"
        ".data\n"
        "# a comment with a \x1a in it\n"
        ".word -3\n"
        ".registers\n"
        "# last\n"
        "sp = 40\n");
    std::string text = program_file_text(a, "t.mic");
    // Comments move ahead of the heading of the section they were written in, even when they
    // followed a statement, as "# counts" did. The one on the .mac1 line already belongs to the
    // Mac-1 section. Carriage returns disappear and the \x1a byte turns into a space, which leaves
    // three spaces in a row. The registers come eight to a line.
    EXPECT_EQ(text,
              "# Program file for MIC1, written by mic1asm from t.mic\n"
              "# the microprogram\n"
              "# counts\n"
              "Microinstructions\n"
              "1 microinstructions\n"
              "0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0\n"
              "# the program\n"
              "Mac-1 program\n"
              "1 instructions\n"
              "1 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0\n"
              "# a comment with a   in it\n"
              "Data\n"
              "1 data words from word 20\n"
              "-3\n"
              "# last\n"
              "Registers 0 to 15\n"
              "0 0 40 0 0 0 1 -1\n"
              "4095 255 0 0 0 0 0 0\n");
}

}  // namespace
