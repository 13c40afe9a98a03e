// SPDX-License-Identifier: MIT
// The assembler's fuzz inputs (see entries.h): a source with its includes,
// and a program file to list. Both check that what the assembler writes is
// exactly what the simulator loads.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "tools/mic1asm/asm.h"

namespace {

std::string asm_dir;

void remove_asm_dir() {
    for (const char* name : {"main.mic", "1", "2", "lib/3", "lib/4", "MIC1.D1"})
        unlink((asm_dir + "/" + name).c_str());
    rmdir((asm_dir + "/lib").c_str());
    rmdir(asm_dir.c_str());
}

// One private folder per process, with lib/ as the -I folder.
void make_asm_dir() {
    if (!asm_dir.empty()) return;
    asm_dir = make_private_dir("mic1asmfuzz");
    if (mkdir((asm_dir + "/lib").c_str(), 0755) != 0) abort();
    atexit(remove_asm_dir);
}

// Every error line names one of the files and says "error".
bool errors_are_lines(const std::string& errors) {
    if (errors.empty() || errors.back() != '\n') return false;
    for (size_t start = 0; start < errors.size();) {
        size_t end = errors.find('\n', start);
        std::string line = errors.substr(start, end - start);
        if (line.rfind(asm_dir + "/", 0) != 0 || line.find(": error: ") == std::string::npos) return false;
        start = end + 1;
    }
    return true;
}

// The program file of an assembly loads as the assembly says. (Its listing
// is fuzz_list's: every file written here is one it may meet.)
void check_loads_as_assembled(const Assembly& assembly) {
    std::string path = asm_dir + "/MIC1.D1";
    std::string text = program_file_text(assembly, "main.mic");
    write_whole_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ProgramImage expected, loaded;
    image_of_assembly(assembly, expected);
    int status = -1;
    check(load_program_image(path.c_str(), loaded, status));
    check(same_image(expected, loaded));
}

}  // namespace

bool fuzz_assemble(const uint8_t* data, size_t size) {
    make_asm_dir();
    static const char* const names[] = {"main.mic", "1", "2", "lib/3", "lib/4"};
    size_t start = 0;
    for (const char* name : names) {
        std::string path = asm_dir + "/" + name;
        if (start > size) {
            unlink(path.c_str());  // no part left: the file is missing
            continue;
        }
        size_t end = find_separator(data, size, start);
        write_whole_file(path, data + start, end - start);
        start = end + 4;
    }
    IncludePath includes = {{asm_dir + "/lib"}, ""};
    Assembly assembly;
    std::string errors;
    bool ok = assemble_file(asm_dir + "/main.mic", includes, assembly, errors);
    check(ok == errors.empty());
    if (!ok) {
        check(errors_are_lines(errors));
        return false;
    }
    for (const Warning& warning : assembly.warnings) check(warning.where.rfind(asm_dir + "/", 0) == 0);
    check_loads_as_assembled(assembly);
    return true;
}

bool fuzz_list(const uint8_t* data, size_t size) {
    make_asm_dir();
    std::string path = asm_dir + "/MIC1.D1";
    write_whole_file(path, data, size);
    ProgramImage image;
    int status = -1;
    if (!load_program_image(path.c_str(), image, status)) {
        check(status == 1);
        return false;
    }
    std::string listing = listing_text(image, "MIC1.D1");
    Assembly assembly;
    std::string errors;
    check(assemble_text("listing.mic", listing, IncludePath{}, assembly, errors));
    ProgramImage assembled;
    image_of_assembly(assembly, assembled);
    check(same_image(image, assembled));
    check_loads_as_assembled(assembly);  // written out again, the file loads the same
    return true;
}
