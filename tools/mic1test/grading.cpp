// SPDX-License-Identifier: MIT
#include "tools/mic1test/grading.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "profile/profile.h"
#include "programfile/reader.h"
#include "screen/subcycle_display.h"

// ---- Loading

namespace {

bool ends_with(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    return line;
}

void read_program(const std::string& path, LoadedProgram& program) {
    FILE* file = open_program_file(path.c_str());
    if (!file) {
        program.message = path + ": cannot open the file";
        return;
    }
    int status;
    bool read = read_program_image(file, program.image, status);
    fclose(file);
    if (!read) {
        std::string message = last_fatal_message;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        program.message = path + ": " + first_line(message);
        return;
    }
    program.loaded = true;
}

void assemble_program(const std::string& path, const IncludePath& includes, LoadedProgram& program) {
    Assembly assembly;
    std::string errors;
    bool assembled = assemble_file(path, includes, assembly, errors);
    program.files = assembly.files;
    if (!assembled) {
        // The first message ends at the first newline past the hand-in's
        // folder and name, which may hold one of their own.
        size_t known = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
        if (errors.compare(0, path.size(), path) == 0) known = path.size();
        else if (errors.compare(0, known, path, 0, known) != 0) known = 0;
        size_t end = errors.find('\n', known);
        program.message = errors.substr(0, end);
        program.messages = errors;
        return;
    }
    image_of_assembly(assembly, program.image);
    program.loaded = true;
}

}  // namespace

const LoadedProgram& load_program(ProgramCache& cache, const std::string& path) {
    auto found = cache.programs.find(path);
    if (found != cache.programs.end()) return found->second;
    LoadedProgram& program = cache.programs[path];
    program = LoadedProgram{};
    bool quiet = quiet_endings;
    quiet_endings = true;
    if (ends_with(path, ".mic"))
        assemble_program(path, cache.includes, program);
    else
        read_program(path, program);
    quiet_endings = quiet;
    return program;
}

const LoadedProgram& load_handin(ProgramCache& cache, const std::string& path) {
    struct stat info;
    if (!cache.includes.follow_links && cache.programs.find(path) == cache.programs.end() &&
        lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        LoadedProgram& program = cache.programs[path];
        program = LoadedProgram{};
        program.message = path + ": cannot open the file: it is a symbolic link (followed only with --follow-links)";
        return program;
    }
    return load_program(cache, path);
}

// ---- The case's program

bool case_program(ProgramCache& cache, const std::string& handin, const CaseSettings& settings, ProgramImage& image,
                  std::string& message) {
    const LoadedProgram& base = load_program(cache, handin);
    if (!base.loaded) {
        message = base.message;
        return false;
    }
    image = base.image;
    if (!settings.micro_file.empty()) {
        const LoadedProgram& micro = load_program(cache, settings.micro_file);
        if (!micro.loaded) {
            message = "micro " + micro.message;
            return false;
        }
        image.micro_count = micro.image.micro_count;
        memcpy(image.rows, micro.image.rows, sizeof image.rows);
    }
    if (!settings.mac1_file.empty()) {
        const LoadedProgram& mac1 = load_program(cache, settings.mac1_file);
        if (!mac1.loaded) {
            message = "mac1 " + mac1.message;
            return false;
        }
        memcpy(image.memory, mac1.image.memory, FIRST_DATA_WORD * sizeof(Word));
        image.microprogram_only = mac1.image.microprogram_only;
    }
    for (int i = 0; i < MEMORY_WORDS; i++)
        if (settings.word_set[i]) image.memory[i] = settings.word_value[i];
    for (int r = 0; r < REGISTER_COUNT; r++)
        if (settings.register_set[r]) image.registers[r] = settings.register_value[r];
    return true;
}

// ---- The run

namespace {

// The run in static storage: a fault leaves the steps by a longjmp, and
// what they had reached must still be there afterwards.
struct MachineRun {
    Word memory[MEMORY_WORDS];
    Word registers[REGISTER_COUNT];
    DatapathState datapath;
    MicroFields fields;
    MicroBits bits;
    uint8_t mpc;
    uint8_t fetched_mpc;
    uint8_t micro_count;
    uint64_t cycles;
    uint64_t max_cycles;
    bool runaway;
};

MachineRun machine_run;

// The cycles as the run loop of MIC1 makes them, with the reports off.
void run_steps(void*) {
    MachineRun& m = machine_run;
    while (m.mpc < m.micro_count) {
        if (m.cycles == m.max_cycles) {
            m.runaway = true;
            return;
        }
        m.fetched_mpc = m.mpc;
        fetch_microinstruction(m.mpc, m.bits);
        decode_microinstruction(m.registers, m.bits, m.datapath, m.fields);
        execute_subcycle3(m.datapath, m.fields);
        execute_subcycle4(m.memory, m.registers, m.mpc, m.datapath, m.fields);
        m.cycles++;
    }
}

}  // namespace

void run_program(const ProgramImage& image, uint64_t max_cycles, CaseRun& run) {
    MachineRun& m = machine_run;
    memset(control_store, 0, sizeof control_store);
    for (int r = 0; r < image.micro_count; r++) memcpy(&control_store[r * MICRO_BITS], image.rows[r].bit, MICRO_BITS);
    microprogram_only = image.microprogram_only;
    memcpy(m.memory, image.memory, sizeof m.memory);
    memcpy(m.registers, image.registers, sizeof m.registers);
    memcpy(run.start_memory, image.memory, sizeof run.start_memory);
    memcpy(run.start_registers, image.registers, sizeof run.start_registers);
    m.datapath = DatapathState{};
    m.mpc = 0;
    m.fetched_mpc = 0;
    m.micro_count = uint8_t(image.micro_count);
    m.cycles = 0;
    m.max_cycles = max_cycles;
    m.runaway = false;
    profile_start(m.micro_count, m.memory, m.registers);

    bool quiet = quiet_endings, silent = reports_off;
    quiet_endings = true;
    reports_off = true;
    int ended = run_guarded(run_steps, nullptr);
    quiet_endings = quiet;
    reports_off = silent;

    memcpy(run.memory, m.memory, sizeof run.memory);
    memcpy(run.registers, m.registers, sizeof run.registers);
    run.message.clear();
    if (ended >= 0) {
        run.ending = RUN_FAULT;
        run.cycles = m.cycles + 1;
        std::string message = last_fatal_message;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        run.message = "cycle " + std::to_string(run.cycles) + ", microinstruction " + std::to_string(m.fetched_mpc) +
                      ": " + message;
    } else if (m.runaway) {
        run.ending = RUN_RUNAWAY;
        run.cycles = m.cycles;
        run.message = "did not end within " + std::to_string(max_cycles) + " cycles";
    } else {
        run.ending = RUN_ENDED;
        run.cycles = m.cycles;
    }
}

void run_case(ProgramCache& cache, const std::string& handin, const CaseSettings& settings, CaseRun& run) {
    ProgramImage image;
    if (!case_program(cache, handin, settings, image, run.message)) {
        run.ending = RUN_NOT_LOADED;
        run.cycles = 0;
        return;
    }
    run_program(image, settings.max_cycles, run);
}

// ---- The checks

namespace {

void add_failure(std::string& message, const std::string& failure) {
    if (!message.empty()) message += "; ";
    message += failure;
}

void check_place(const Place& place, const Expectation& expectation, Word actual, Word start, const CaseRun* reference,
                 std::string& message) {
    std::string name = place_name(place);
    switch (expectation.kind) {
        case EXPECT_NONE: return;
        case EXPECT_VALUE:
            if (actual != expectation.value)
                add_failure(message, name + " is " + std::to_string(actual) + ", expected " +
                                         std::to_string(expectation.value));
            return;
        case EXPECT_UNCHANGED:
            if (actual != start)
                add_failure(message, name + " is " + std::to_string(actual) + ", expected " + std::to_string(start) +
                                         " (unchanged)");
            return;
        case EXPECT_REFERENCE: {
            Word wanted = place.is_register ? reference->registers[place.index] : reference->memory[place.index];
            if (actual != wanted)
                add_failure(message, name + " is " + std::to_string(actual) + ", expected " + std::to_string(wanted) +
                                         " (the reference's)");
            return;
        }
    }
}

bool uses_reference(const CaseSettings& settings) {
    for (const Expectation& e : settings.word_expect)
        if (e.kind == EXPECT_REFERENCE) return true;
    for (const Expectation& e : settings.register_expect)
        if (e.kind == EXPECT_REFERENCE) return true;
    return false;
}

}  // namespace

void judge_case(const CaseSettings& settings, const CaseRun& run, const CaseRun* reference, CaseResult& result) {
    result = CaseResult{};
    result.ran = run.ending != RUN_NOT_LOADED;
    result.cycles = run.cycles;
    if (run.ending != RUN_ENDED) {
        result.message = run.message;
        return;
    }
    if (uses_reference(settings)) {
        if (!reference) {
            result.message = "the case compares with a reference, and none was given";
            return;
        }
        if (reference->ending != RUN_ENDED) {
            result.message = "the reference program: " + reference->message;
            return;
        }
    }
    std::string message;
    for (int i = 0; i < MEMORY_WORDS; i++)
        check_place(Place{false, i}, settings.word_expect[i], run.memory[i], run.start_memory[i], reference, message);
    for (int r = 0; r < REGISTER_COUNT; r++)
        check_place(Place{true, r}, settings.register_expect[r], run.registers[r], run.start_registers[r], reference,
                    message);
    if (settings.cycles_checked && run.cycles > settings.cycles_at_most)
        add_failure(message, "took " + std::to_string(run.cycles) + " cycles, expected at most " +
                                 std::to_string(settings.cycles_at_most));
    result.passed = message.empty();
    result.message = message;
}

// ---- The case as a program file

std::string case_program_file(const ProgramImage& image, const std::string& comment, std::string* note) {
    Assembly assembly;
    for (int r = 0; r < image.micro_count; r++) assembly.rows.push_back(image.rows[r]);
    // The Mac-1 count decides which log MIC1 writes, so the kind stays as
    // it was: a Mac-1 program keeps at least one word, a microprogram none
    // unless the sets gave it some.
    int last = 0;
    for (int i = 0; i < FIRST_DATA_WORD; i++)
        if (image.memory[i] != 0) last = i + 1;
    int words = image.microprogram_only ? last : (last ? last : 1);
    if (image.microprogram_only && last && note)
        *note = "words 0.." + std::to_string(last - 1) +
                " are set on a microprogram alone: the file holds them as a Mac-1 program, and MIC1 writes the "
                "shorter log of one";
    for (int i = 0; i < words; i++) assembly.mac1_words.push_back(image.memory[i]);
    for (int i = FIRST_DATA_WORD; i < MEMORY_WORDS; i++) assembly.data_words.push_back(image.memory[i]);
    memcpy(assembly.registers, image.registers, sizeof assembly.registers);
    std::string text = program_file_text(assembly, "");
    std::string header = "# " + comment;
    for (char& c : header)
        if ((unsigned char)c < 32) c = '?';
    return header + text.substr(text.find('\n'));
}
