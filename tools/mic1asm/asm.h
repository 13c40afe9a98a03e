// SPDX-License-Identifier: MIT
// mic1asm: a readable source in, a program file out, and any program file
// back as a source.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "machine/instruction_set.h"
#include "machine/machine.h"

enum Section : int { SECTION_MICRO = 0, SECTION_MAC1, SECTION_DATA, SECTION_REGISTERS, SECTION_COUNT };

// Something in a source that assembles but will end the run with an error
// (or leave nothing to run).
struct Warning {
    std::string where;  // FILE:LINE:COL
    std::string message;
};

// A file an assembly read, as the file system knows it: an output that is
// the same file (through a link, or by another name) would destroy it.
struct SourceFile {
    std::string path;
    unsigned long long device, inode;
};

// What a source assembles to: the sections of a program file.
struct Assembly {
    std::vector<MicroBits> rows;
    std::vector<Word> mac1_words;
    std::vector<Word> data_words;
    Word registers[REGISTER_COUNT];
    // The source's comments, '#' included, by the section they stand in.
    std::vector<std::string> comments[SECTION_COUNT];
    // Looked for only when the source has no error.
    std::vector<Warning> warnings;
    // The errors, one for each line of the error text.
    std::vector<Warning> faults;
    // The source (when read from a file) and every file it included.
    std::vector<SourceFile> files;
    // The source's own words, for a listing in them ("" where it has none):
    // the first label of each memory word, the label each Mac-1 operand was
    // written as, and each register as the source first spells it; the
    // first label of each microinstruction, and the label its jump target
    // was written as.
    std::string word_labels[MEMORY_WORDS];
    std::string operand_labels[FIRST_DATA_WORD];
    std::string register_names[REGISTER_COUNT];
    std::string micro_labels[CONTROL_STORE_ROWS];
    std::string target_labels[CONTROL_STORE_ROWS];
};

// The most a source or a program file may hold: anything larger is no
// program for this machine, and is refused before it is read.
constexpr long long MAX_INPUT_BYTES = 16LL << 20;

// Opens a source or a program file to read, never blocking and never
// opening what is not a regular file of at most MAX_INPUT_BYTES. The
// descriptor, or -1 with why it is refused in why ("" when the file is
// missing or unreadable); info is the file's status.
int open_input_file(const std::string& path, std::string& why, struct stat& info);

// Where an .include of a relative path is looked for: beside the including
// file first, then in each of dirs (mic1asm -I DIR) in order, then in
// installed, the folder the examples and the interpreter are installed in
// ("" for none).
struct IncludePath {
    std::vector<std::string> dirs;
    std::string installed;
    // For a source that may be hostile (a hand-in, the page): an .include
    // names a file by a relative path that stays inside the source's own
    // folder (unless not own_folder), one of dirs or installed; anything
    // else is refused before it is opened, so that no message quotes it.
    bool confined = false;
    bool own_folder = true;
    // A symbolic link, as the included file or on the way to it, is refused
    // unless this is set.
    bool follow_links = true;
    // Files (device, inode) that no include may read, with what each is: a
    // grader's other hand-ins and its own reference and test file, so that
    // no hand-in is graded as another's work or the model solution.
    std::map<std::pair<unsigned long long, unsigned long long>, std::string> refused_files = {};
};

// No -I folders, and the installed folder of this build.
IncludePath default_include_path();

// Assembles a source file. Every fault appends one
// "FILE:LINE:COL: error: ...\n" line to errors; the result is true when
// there is none.
bool assemble_file(const std::string& path, const IncludePath& includes, Assembly& assembly,
                   std::string& errors);
bool assemble_file(const std::string& path, Assembly& assembly, std::string& errors);
// The same for a source held in memory; name stands for the file in the
// messages and is the folder base of its includes.
bool assemble_text(const std::string& name, const std::string& text, const IncludePath& includes,
                   Assembly& assembly, std::string& errors);
bool assemble_text(const std::string& name, const std::string& text, Assembly& assembly,
                   std::string& errors);

// The warnings as message lines, "FILE:LINE:COL: warning: ...\n", or with
// as_errors (mic1asm --strict) "... error: ...".
std::string warning_lines(const Assembly& assembly, bool as_errors);

// The errors and warnings of an assembly for an editor's lint marks, as a
// JSON array of {"file", "line", "column", "offset", "severity",
// "message"}: line and column as the message gives them (0 where it names
// no place; the column counts bytes), and offset the place as a count of
// UTF-16 units into text, the source that name stands for (-1 in another
// file), which is what a browser's string index is.
std::string diagnostics_json(const Assembly& assembly, const std::string& name, const std::string& text);
// A string as JSON writes it, quotes included; bytes that are no UTF-8
// become U+FFFD.
std::string json_string(const std::string& text);

// The program file for an assembly, comments and all.
std::string program_file_text(const Assembly& assembly, const std::string& source_name);

// What the program file reader loads from a file.
struct ProgramImage {
    int micro_count;
    MicroBits rows[CONTROL_STORE_ROWS];
    Word memory[MEMORY_WORDS];
    Word registers[REGISTER_COUNT];
    bool microprogram_only;
};

// Reads a program file with the simulator's own reader. On a fault the
// reader's message has been written (as MIC1 writes it) and the result is
// false, with the exit status in status.
bool load_program_image(const char* path, ProgramImage& image, int& status);
// The same read from a stream already open; the stream stays open. Where
// the reader refused the file is noted in place, not in the program's run's.
struct ProgramFilePlace;
bool read_program_image(FILE* file, ProgramImage& image, int& status, ProgramFilePlace& place);
// What MIC1 would load from the file that an assembly writes.
void image_of_assembly(const Assembly& assembly, ProgramImage& image);
bool same_image(const ProgramImage& a, const ProgramImage& b);

// One microinstruction in the notation, or as a raw "fields"/"bits"
// statement when the notation cannot give back the same row.
std::string micro_statement_text(const MicroBits& row);
// One Mac-1 word as a mnemonic, or ".word V" when it is none.
std::string mac1_word_text(Word word);
// One line of a listing: the statement, and the comment from column 41.
std::string listing_line(const std::string& statement, const std::string& comment);
// A whole program as a source that assembles to the same image.
std::string listing_text(const ProgramImage& image, const std::string& file_name);
