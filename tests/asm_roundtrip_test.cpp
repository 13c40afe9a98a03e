// SPDX-License-Identifier: MIT
// mic1asm --list: assembling a listing gives back the same rows, words and
// values, for the bundled examples and for generated program files.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

// Checks that the assembler's listing loses nothing: a program file is loaded into an image, the
// image is listed as source, and the assembled listing must give the same image again, both
// directly and through a newly written program file. The bundled examples and a fixed sequence of
// random files take that path, and a failed comparison names the first row, word or register that
// differs. The other cases pin the exact text of single rows, words, a whole listing and the
// errors for bad files.
std::string row_text(const MicroBits& row) {
    std::string text;
    for (int i = 0; i < MICRO_BITS; i++) text += std::string(i ? " " : "") + std::to_string(row.bit[i]);
    return text;
}

// The first difference between two images, "" when there is none.
std::string difference(const ProgramImage& a, const ProgramImage& b) {
    // The counts come first because the row loop below indexes both images by a.micro_count.
    if (a.micro_count != b.micro_count)
        return "micro_count " + std::to_string(a.micro_count) + " vs " + std::to_string(b.micro_count);
    if (a.microprogram_only != b.microprogram_only) return "microprogram_only differs";
    for (int r = 0; r < a.micro_count; r++)
        if (memcmp(a.rows[r].bit, b.rows[r].bit, MICRO_BITS) != 0)
            return "row " + std::to_string(r) + ": " + row_text(a.rows[r]) + " vs " + row_text(b.rows[r]);
    for (int i = 0; i < MEMORY_WORDS; i++)
        if (a.memory[i] != b.memory[i])
            return "memory[" + std::to_string(i) + "] " + std::to_string(a.memory[i]) + " vs " +
                   std::to_string(b.memory[i]);
    for (int r = 0; r < REGISTER_COUNT; r++)
        if (a.registers[r] != b.registers[r])
            return "register " + std::to_string(r) + " " + std::to_string(a.registers[r]) + " vs " +
                   std::to_string(b.registers[r]);
    // Reaching this point means the loops found nothing, so same_image has to agree; if it does
    // not, the test fails even though the result is still the empty string.
    EXPECT_TRUE(same_image(a, b));
    return "";
}

ProgramImage load(const std::string& path) {
    ProgramImage image;
    int status = -1;
    EXPECT_TRUE(load_program_image(path.c_str(), image, status)) << path;
    return image;
}

// Lists the file, assembles the listing, and checks both the assembly and
// the program file written from it (into scratch) against what the file held.
void expect_round_trip(const std::string& path, const std::string& what, const std::string& scratch) {
    ProgramImage original = load(path);
    std::string listing = listing_text(original, what);
    Assembly assembly;
    std::string errors;
    ASSERT_TRUE(assemble_text("listing.mic", listing, assembly, errors)) << what << "\n" << errors << listing;
    ProgramImage assembled;
    image_of_assembly(assembly, assembled);
    // This check stays in memory, so a difference that appears only in the second check comes from
    // writing or reading the file.
    EXPECT_EQ(difference(original, assembled), "") << what << "\n" << listing;
    std::string again = scratch + "/again.D";
    write_file(again, program_file_text(assembly, "listing.mic"));
    EXPECT_EQ(difference(original, load(again)), "") << what;
}

std::vector<std::string> files_in(const std::string& dir, const std::string& prefix, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* folder = opendir(dir.c_str())) {
        while (dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            // The size test comes first: it keeps name.size() - suffix.size() from wrapping below
            // zero and the prefix and suffix from sharing characters.
            if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(dir + "/" + name);
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AsmRoundTrip, EveryExample) {
    std::string dir = make_temp_dir();
    std::string examples = std::string(MIC1_SOURCE_DIR) + "/examples";
    for (const std::string& source : files_in(examples + "/src", "", ".mic")) {
        Assembly assembly;
        std::string errors;
        ASSERT_TRUE(assemble_file(source, assembly, errors)) << errors;
        // What the assembler means is what the reader loads from its file.
        std::string path = dir + "/MIC1.D1";
        write_file(path, program_file_text(assembly, source));
        ProgramImage expected;
        image_of_assembly(assembly, expected);
        EXPECT_EQ(difference(expected, load(path)), "") << source;
        expect_round_trip(path, source, dir);
        // Sources written in the notation list in the notation.
        std::string listing = listing_text(load(path), source);
        // The leading newline limits the match to the start of a line; the listing opens with a
        // comment line, so even the first row has a newline before it.
        EXPECT_EQ(listing.find("\nfields"), std::string::npos) << source;
        EXPECT_EQ(listing.find("\nbits"), std::string::npos) << source;
    }
    for (const std::string& file : files_in(examples, "MIC1.D", "")) {
        size_t number = file.rfind(".D") + 2;
        if (file.find_first_not_of("0123456789", number) == std::string::npos) expect_round_trip(file, file, dir);
    }
}

// A row the notation can express: the fields that no statement sets are 0.
void notation_row(std::mt19937& random, MicroFields& f) {
    auto pick = [&random](int count) { return uint8_t(random() % count); };
    // Braced initializers are evaluated from left to right, so the draws have a fixed order. The
    // shift is drawn from 0 to 2, because 3 is the illegal shift that only the raw form can show.
    f = MicroFields{pick(2), pick(4), pick(4), pick(3), pick(2), pick(2), pick(2), pick(2), pick(2),
                    pick(16), pick(16), pick(16), pick(256)};
    // C has no effect without ENC, so a value left there could be listed only in a raw form; the
    // next lines clear ADDR, A and B for the same reason.
    if (!f.enc) f.c = 0;
    if (f.cond == 0) f.addr = 0;
    if (f.amux) f.a = 0;
    // ALU codes 2 and 3 work on the A side alone, but MAR is loaded from the B side, so B may be
    // cleared only when MAR is not loaded.
    if ((f.alu == 2 || f.alu == 3) && !f.mar) f.b = 0;
}

// A program file of random content, written in the ways the reader allows.
std::string random_program_file(std::mt19937& random, std::vector<MicroBits>& notation_rows) {
    auto below = [&random](int n) { return int(random() % unsigned(n)); };
    std::string text = below(2) ? "Generated program\n" : "";
    // One file in four has 120 rows, the most the reader takes, as 121 is refused; the others have
    // 0 to 29.
    int rows = below(4) == 0 ? 120 : below(30);
    text += std::to_string(rows) + " microinstructions\n";
    for (int r = 0; r < rows; r++) {
        MicroBits row = {};
        int kind = below(10);
        // Kinds 0 to 4 are notation rows, 5 to 8 are random bits, and 9 also puts one value from 0
        // to 255 in a random place, which usually forces the bits form.
        if (kind < 5) {
            MicroFields f;
            notation_row(random, f);
            encode_fields(f, row);
            notation_rows.push_back(row);
        } else {
            for (int i = 0; i < MICRO_BITS; i++) row.bit[i] = uint8_t(below(2));
            if (kind == 9) row.bit[below(MICRO_BITS)] = uint8_t(below(256));
        }
        for (int i = 0; i < MICRO_BITS; i++) {
            int entry = row.bit[i];
            if (entry == 255 && below(2)) entry = -1;  // read as its low 8 bits
            text += std::to_string(entry) + (i == MICRO_BITS - 1 ? "\n" : " ");
        }
    }
    text += "# Mac-1 program\n";
    // A third of the files have no Mac-1 words, a sixth have 20, which fills memory up to the data
    // at word 20, and the other half have 1 to 19.
    int words = below(3) == 0 ? 0 : below(4) == 0 ? 20 : 1 + below(19);
    text += std::to_string(words) + "\n";
    // These are instructions without an address, near misses such as 0xF100 and 0xFF01 that list
    // as .word, and the two extremes. The 13 in below(13) has to match the number of entries.
    static const int special[] = {0xF000, 0xF200, 0xF400, 0xF600, 0xF800, 0xFA00, 0xFC12, 0xFE34, 0xFF00,
                                  0xF100, 0xFF01, 0x0000, 0xFFFF};
    for (int i = 0; i < words; i++) {
        int word = below(3) == 0 ? special[below(13)] : below(65536);
        for (int b = 15; b >= 0; b--) text += std::to_string((word >> b) & 1) + (b ? " " : "\n");
    }
    text += "Data\n";
    // At most 21 items, which fill words 20 to 40.
    int items = below(22);
    text += std::to_string(items) + "\n";
    for (int i = 0; i < items; i++) text += std::to_string(below(4) == 0 ? 0 : below(65536) - 32768) + "\n";
    text += "Registers\n";
    for (int r = 0; r < REGISTER_COUNT; r++) text += std::to_string(below(65536) - 32768) + (r == 15 ? "\n" : " ");
    return text;
}

TEST(AsmRoundTrip, GeneratedProgramFiles) {
    std::string dir = make_temp_dir();
    // The fixed seed gives the same files on each run, so the number in a failure message is
    // enough to find the file again.
    std::mt19937 random(20240611);
    for (int file = 0; file < 300; file++) {
        std::vector<MicroBits> notation_rows;
        std::string path = dir + "/MIC1.D" + std::to_string(file % 100);
        write_file(path, random_program_file(random, notation_rows));
        expect_round_trip(path, "generated file " + std::to_string(file), dir);
        for (const MicroBits& row : notation_rows) {
            std::string statement = micro_statement_text(row);
            EXPECT_TRUE(statement.rfind("fields", 0) != 0 && statement.rfind("bits", 0) != 0)
                << row_text(row) << " listed as " << statement;
        }
        // A failed assertion inside expect_round_trip does not end this test, so the loop stops
        // here after the first bad file, once its rows have been checked as well.
        if (HasFailure()) break;
    }
}

struct ListingCase {
    const char* statement;  // a row of the notation, or fields
    const char* listed;
};

// How rows are listed: the notation where it can give the row back, the raw
// forms where it cannot.
const ListingCase listing_cases[] = {
    {"mar := pc; rd", "mar := pc; rd"},
    {"pc := pc + 1; rd", "pc := pc + 1; rd"},
    {"sp := sp + (-1)", "sp := sp + (-1)"},
    {"ac := 0", "ac := 0"},
    {"mar := sp; mbr := ac; wr", "mbr := ac; mar := sp; wr"},
    {"tir := lshift(ir + ir); if n then goto 12", "tir := lshift(ir + ir); if n then goto 12"},
    {"a := rshift(inv(mbr))", "a := rshift(inv(mbr))"},
    {"ac := band(sp, mbr); mbr := band(mbr, sp)", "ac := band(mbr, sp); mbr := band(mbr, sp)"},
    {"r5 := -1 + 1", "r5 := -1 + 1"},
    {"alu := ac; if z then goto 3", "alu := ac; if z then goto 3"},
    {"nop", "nop"},
    {"fields c=3", "fields c=3"},                    // C without ENC
    {"fields addr=9", "fields addr=9"},              // ADDR without a jump
    {"fields alu=2 b=4", "fields alu=2 b=4"},        // B unused by a pass
    {"fields amux=1 a=4", "fields amux=1 a=4"},      // A unused with the MBR as input
    {"fields enc=1 sh=3 c=1", "fields sh=3 enc=1 c=1"},  // the illegal shift
};

TEST(AsmRoundTrip, ListingOfRows) {
    for (const ListingCase& test : listing_cases) {
        Assembly assembly;
        std::string errors;
        ASSERT_TRUE(assemble_text("t.mic", std::string(test.statement) + "\n", assembly, errors)) << errors;
        EXPECT_EQ(micro_statement_text(assembly.rows[0]), test.listed) << test.statement;
    }
    // No statement sets an entry to 2 or 255, so the row is built by hand. Such entries fit no
    // field value, which leaves the bits form with all 32 entries.
    MicroBits row = {};
    row.bit[2] = 2;
    row.bit[31] = 255;
    EXPECT_EQ(micro_statement_text(row), "bits 0 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 255");
}

// Words whose upper bits match an instruction but whose unused bits are not zero have to list as
// .word, or assembling them would lose those bits: 0xF001 is 61441 - 65536 = -4095.
TEST(AsmRoundTrip, ListingOfWords) {
    const std::pair<int, const char*> words[] = {
        {0x0000, "LODD 0"},   {0x1FFF, "STOD 4095"}, {0x2005, "ADDD 5"},    {0x3005, "SUBD 5"},   {0x4005, "JPOS 5"},
        {0x5005, "JZER 5"},   {0x6005, "JUMP 5"},    {0x7005, "LOCO 5"},    {0x8005, "LODL 5"},   {0x9005, "STOL 5"},
        {0xA005, "ADDL 5"},   {0xB005, "SUBL 5"},    {0xC005, "JNEG 5"},    {0xD005, "JNZE 5"},   {0xE005, "CALL 5"},
        {0xF000, "PSHI"},     {0xF200, "POPI"},      {0xF400, "PUSH"},      {0xF600, "POP"},      {0xF800, "RETN"},
        {0xFA00, "SWAP"},     {0xFC07, "INSP 7"},    {0xFEFF, "DESP 255"},  {0xFF00, "HALT"},     {0xF001, ".word -4095"},
        {0xFF01, ".word -255"}, {0xF100, ".word -3840"}};
    for (const auto& [word, text] : words) EXPECT_EQ(mac1_word_text(Word(word)), text) << word;
}

TEST(AsmRoundTrip, ListingOfAFile) {
    std::string dir = make_temp_dir();
    // Row 0 sets entries 8 and 9, which are MAR and RD. Row 1 sets entry 12, the top bit of C, so
    // C is 8 without ENC and needs the fields form.
    write_file(dir + "/MIC1.D3",
               program_file("0 0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                            "0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n",
                            2, "1 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", 2, "5\n0\n-7\n", 3,
                            "0 0 40 0 0 0 1 -1 4095 255 -5 0 0 0 0 0"));
    // The zero word after HALT gets no line, as memory is zero there anyway, while the zero
    // between 5 and -7 keeps its line so that -7 stays at word 22.
    EXPECT_EQ(listing_text(load(dir + "/MIC1.D3"), "MIC1.D3"),
              "# MIC1.D3 as a source (mic1asm --list)\n"
              ".micro\n"
              "mar := pc; rd                           # 0\n"
              "fields c=8                              # 1\n"
              ".mac1\n"
              "HALT                                    # 0\n"
              ".data\n"
              ".word 5                                 # word 20\n"
              ".word 0                                 # word 21\n"
              ".word -7                                # word 22\n"
              ".registers\n"
              "pc = 0\nac = 0\nsp = 40\nir = 0\ntir = 0\nr5 = 0\nr6 = 1\nr7 = -1\n"
              "amask = 4095\nsmask = 255\na = -5\nb = 0\nc = 0\nd = 0\ne = 0\nf = 0\n");
}

TEST(AsmRoundTrip, ListingReportsTheReadersFault) {
    std::string dir = make_temp_dir();
    std::string tool = std::string(MIC1_BINARY_DIR) + "/mic1asm";
    write_file(dir + "/MIC1.D1", "Microinstructions\n121\n");
    // Changing into the folder first makes the tool see a bare file name, which the missing-file
    // message then shows, and puts out and err there.
    std::string run = "cd " + dir + " && " + tool + " --list ";
    EXPECT_EQ(WEXITSTATUS(system((run + "MIC1.D1 >out 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"), "Count of Mic-1 instructions too large: 121\n");
    EXPECT_EQ(read_file(dir + "/out"), "\a");
    EXPECT_EQ(WEXITSTATUS(system((run + "MIC1.D9 >out 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"), "MIC1.D9: error: cannot open the file\n");
}

}  // namespace
