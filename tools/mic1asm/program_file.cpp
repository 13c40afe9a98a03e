// SPDX-License-Identifier: MIT
// Writing the program file MIC1 reads. The reader skips comment lines only
// before each count and section, so the source's comments go there, as
// lines that begin with '#'.
#include <cstring>

#include "tools/mic1asm/asm.h"

// Adds just the line end, so each comment must already carry its '#'.
static void add_comments(std::string& text, const std::vector<std::string>& comments) {
    for (const std::string& comment : comments) text += comment + "\n";
}

// Entries are written as numbers, not as 0 or 1 flags, because a "bits" statement may store any
// value up to 255. Blanks go between entries, none at the end.
static void add_bits(std::string& text, const uint8_t* bits, int count) {
    for (int i = 0; i < count; i++) {
        if (i) text += ' ';
        text += std::to_string(bits[i]);
    }
    text += '\n';
}

std::string program_file_text(const Assembly& assembly, const std::string& source_name) {
    std::string name = source_name;
    // The cast matters where char is signed: bytes from 128 up would be negative and turn into
    // '?', spoiling UTF-8 names.
    for (char& c : name)
        if ((unsigned char)c < 32) c = '?';  // one comment line, whatever the file is called
    std::string text = "# Program file for MIC1, written by mic1asm from " + name + "\n";
    add_comments(text, assembly.comments[SECTION_MICRO]);
    text += "Microinstructions\n";
    text += std::to_string(assembly.rows.size()) + " microinstructions\n";
    for (const MicroBits& row : assembly.rows) add_bits(text, row.bit, MICRO_BITS);

    add_comments(text, assembly.comments[SECTION_MAC1]);
    text += "Mac-1 program\n";
    text += std::to_string(assembly.mac1_words.size()) + " instructions\n";
    for (Word word : assembly.mac1_words) {
        uint8_t bits[16];
        // Highest bit first: i = 0 takes bit 15. The word 5 becomes thirteen zeros, then 1 0 1.
        for (int i = 0; i < 16; i++) bits[i] = uint8_t((uint16_t(word) >> (15 - i)) & 1);
        add_bits(text, bits, 16);
    }

    add_comments(text, assembly.comments[SECTION_DATA]);
    text += "Data\n";
    text += std::to_string(assembly.data_words.size()) + " data words from word 20\n";
    for (Word word : assembly.data_words) text += std::to_string(word) + "\n";

    add_comments(text, assembly.comments[SECTION_REGISTERS]);
    text += "Registers 0 to 15\n";
    // Eight values to a line: the line breaks fall after registers 7 and 15.
    for (int r = 0; r < REGISTER_COUNT; r++) text += std::to_string(assembly.registers[r]) + (r % 8 == 7 ? "\n" : " ");
    return text;
}

// Clearing the whole image first makes unused rows and words 0, which same_image relies on when it
// compares all of memory.
void image_of_assembly(const Assembly& assembly, ProgramImage& image) {
    memset(&image, 0, sizeof image);
    image.micro_count = int(assembly.rows.size());
    // No bounds are checked here; assemble_micro_line and add_mac1_word stop storing at their
    // limits.
    for (size_t r = 0; r < assembly.rows.size(); r++) image.rows[r] = assembly.rows[r];
    for (size_t i = 0; i < assembly.mac1_words.size(); i++) image.memory[i] = assembly.mac1_words[i];
    // Data starts at its own fixed address, whatever the length of the Mac-1 program: the third
    // data word lands in word 22.
    for (size_t i = 0; i < assembly.data_words.size(); i++) image.memory[FIRST_DATA_WORD + i] = assembly.data_words[i];
    for (int r = 0; r < REGISTER_COUNT; r++) image.registers[r] = assembly.registers[r];
    image.microprogram_only = assembly.mac1_words.empty();
}

// The counts are compared first, so the loop's bound holds for both images.
bool same_image(const ProgramImage& a, const ProgramImage& b) {
    if (a.micro_count != b.micro_count || a.microprogram_only != b.microprogram_only) return false;
    for (int r = 0; r < a.micro_count; r++)
        if (memcmp(a.rows[r].bit, b.rows[r].bit, MICRO_BITS) != 0) return false;
    return memcmp(a.memory, b.memory, sizeof a.memory) == 0 &&
           memcmp(a.registers, b.registers, sizeof a.registers) == 0;
}
