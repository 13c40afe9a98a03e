// SPDX-License-Identifier: MIT
// The assembler and the listing for the page: mic1asm's own code, on texts
// the page hands over. A source's .include finds the bundled interpreter in
// the page's in-memory folder of example sources.
#include <emscripten.h>

#include <string>

#include "tools/mic1asm/asm.h"
#include "web/source_names.h"

SourceNames assembled_names;
SourceNames running_names;

namespace {

// The last result: a program file or a listing, and the assembler's error
// and warning lines, also as JSON for the editor's lint marks.
std::string result_text;
std::string diagnostic_text;
std::string diagnostic_json;
// web_lint's answer, apart from the run's.
std::string lint_json;
// Where the page puts examples/src, and before it the student's own
// sources (engine.js).
constexpr const char* EXAMPLE_SOURCES = "/examples/src";
constexpr const char* OWN_SOURCES = "/own";
// The microinstructions of the last source that assembled: with none,
// there is nothing to run.
int assembled_rows;

// The page's own files only: a shared source must not read what else the
// page's folders hold. The student's own come first.
IncludePath page_includes() {
    IncludePath includes{{OWN_SOURCES, EXAMPLE_SOURCES}, ""};
    includes.confined = true;
    includes.own_folder = false;
    includes.follow_links = false;
    return includes;
}

// The student's own files by the names the student gave them, not where
// the page lays them out: at a line's start, and where a message quotes a
// path.
std::string own_names_shown(const std::string& text) {
    const std::string folder = std::string(OWN_SOURCES) + "/";
    std::string shown;
    size_t from = 0;
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1)) {
        char before = at == 0 ? '\n' : text[at - 1];
        if (before != '\n' && before != '\'' && before != '"') continue;
        shown.append(text, from, at - from);
        from = at + folder.size();
    }
    return shown + text.substr(from);
}

void keep_names(const Assembly& assembly) {
    SourceNames& names = assembled_names;
    names.valid = true;
    for (int a = 0; a < FIRST_DATA_WORD; a++) {
        names.mac1_words[a] = a < int(assembly.mac1_words.size()) ? assembly.mac1_words[a] : 0;
        names.operand_labels[a] = assembly.operand_labels[a];
    }
    for (int a = 0; a < MEMORY_WORDS; a++) names.word_labels[a] = assembly.word_labels[a];
    for (int r = 0; r < REGISTER_COUNT; r++) names.register_names[r] = assembly.register_names[r];
    for (int a = 0; a < CONTROL_STORE_ROWS; a++) {
        names.micro_labels[a] = assembly.micro_labels[a];
        names.target_labels[a] = assembly.target_labels[a];
    }
    assembled_rows = int(assembly.rows.size());
}

}  // namespace

extern "C" {

// Assembles the source text named name (say "squares.mic"). Returns 1 and
// the program file when it assembles (warnings may come with it), 0 and
// the errors when not.
EMSCRIPTEN_KEEPALIVE int web_assemble(const char* name, const char* text) {
    result_text.clear();
    diagnostic_text.clear();
    Assembly assembly;
    bool assembled = assemble_text(name, text, page_includes(), assembly, diagnostic_text);
    diagnostic_json = own_names_shown(diagnostics_json(assembly, name, text));
    if (!assembled) {
        diagnostic_text = own_names_shown(diagnostic_text);
        return 0;
    }
    diagnostic_text = own_names_shown(diagnostic_text + warning_lines(assembly, false));
    result_text = program_file_text(assembly, name);
    keep_names(assembly);
    return 1;
}

// The program about to run is the last source that assembled (1), or not.
EMSCRIPTEN_KEEPALIVE void web_use_source_names(int use) {
    if (use && assembled_names.valid) running_names = assembled_names;
    else running_names.valid = false;
}

// Lists the program file at path as a source. Returns 1 with the listing,
// or 0 when the reader refused the file: its message went to standard error
// as MIC1 writes it. Reads with the run's own reader, so only while no run
// is under way (engine.js sees to it).
EMSCRIPTEN_KEEPALIVE int web_list(const char* path, const char* name) {
    result_text.clear();
    diagnostic_text.clear();
    ProgramImage image;
    int status;
    if (!load_program_image(path, image, status)) return 0;
    result_text = listing_text(image, name);
    return 1;
}

// The errors and warnings of the last web_assemble as JSON (see
// diagnostics_json in tools/mic1asm/asm.h).
EMSCRIPTEN_KEEPALIVE const char* web_diagnostics_json() { return diagnostic_json.c_str(); }

// Assembles a source only for its errors and warnings, as the editor types:
// the same JSON, and nothing of the run's (the program, its names, the
// last result) changes.
EMSCRIPTEN_KEEPALIVE const char* web_lint(const char* name, const char* text) {
    Assembly assembly;
    std::string errors;
    assemble_text(name, text, page_includes(), assembly, errors);
    lint_json = own_names_shown(diagnostics_json(assembly, name, text));
    return lint_json.c_str();
}

EMSCRIPTEN_KEEPALIVE int web_assembled_rows() { return assembled_rows; }
EMSCRIPTEN_KEEPALIVE const char* web_result_text() { return result_text.c_str(); }
EMSCRIPTEN_KEEPALIVE int web_result_length() { return static_cast<int>(result_text.size()); }
EMSCRIPTEN_KEEPALIVE const char* web_diagnostic_text() { return diagnostic_text.c_str(); }
EMSCRIPTEN_KEEPALIVE int web_diagnostic_length() { return static_cast<int>(diagnostic_text.size()); }

}  // extern "C"
