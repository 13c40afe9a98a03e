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
#include "tools/mic1asm/asm.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

std::string asm_dir;

void remove_asm_dir() {
    for (const char* name : {"main.mic", "1", "2", "lib/3", "lib/4", "MIC1.D1", "again.D1"})
        unlink((asm_dir + "/" + name).c_str());
    rmdir((asm_dir + "/lib").c_str());
    rmdir(asm_dir.c_str());
}

// One private folder per process, with lib/ as the -I folder.
void make_asm_dir() {
    if (!asm_dir.empty()) return;
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mic1asmfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    asm_dir = pattern;
    if (mkdir((asm_dir + "/lib").c_str(), 0755) != 0) abort();
    atexit(remove_asm_dir);
}

void write_part(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (size && fwrite(data, 1, size, file) != size) abort();
    fclose(file);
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
    write_part(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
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
        size_t end = start;
        while (end + 4 <= size && memcmp(data + end, "\n%%\n", 4) != 0) end++;
        if (end + 4 > size) end = size;
        write_part(path, data + start, end - start);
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
    write_part(path, data, size);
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
    // Written out again, the file loads the same.
    std::string again = program_file_text(assembly, "listing.mic");
    path = asm_dir + "/again.D1";
    write_part(path, reinterpret_cast<const uint8_t*>(again.data()), again.size());
    ProgramImage reloaded;
    check(load_program_image(path.c_str(), reloaded, status));
    check(same_image(image, reloaded));
    return true;
}
