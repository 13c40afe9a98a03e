// SPDX-License-Identifier: MIT
#include "tools/mic1test/grading.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/program.h"
#include "profile/profile.h"
#include "programfile/reader.h"
#include "tools/mic1test/sheets.h"

// ---- Loading

namespace {

// Turns program files and sources into images, runs a case's image on the simulator and judges
// what the run left behind. load_program fills the cache, case_program lays a case's settings over
// the cached hand-in, begin_program and advance_program run the result, and judge_case compares
// its end state with the expectations. The run lives in the one static machine_run, so a process
// has one run under way here at a time, and begin_program must come before advance_program.
// case_program_file goes the other way and writes an image as program file text.
bool ends_with(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    return line;
}

// A message may quote a token of the hand-in's, of any length: past the
// hand-in's name (the first known bytes), a line keeps MESSAGE_BYTES, so
// that no hand-in fills the sheets with one token a case.
const size_t MESSAGE_BYTES = 1000;

// The cut backs off over UTF-8 continuation bytes (10xxxxxx), so that it does not split a
// character. With known 10, a line of 1010 bytes stays whole, and one of 1500 is cut at byte 1010
// or at the start of the character that covers it.
std::string cut_message_line(const std::string& line, size_t known) {
    if (line.size() <= known + MESSAGE_BYTES) return line;
    size_t end = known + MESSAGE_BYTES;
    while (end > known && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) end--;
    return line.substr(0, end) + "... (cut at " + std::to_string(MESSAGE_BYTES) + " bytes)";
}

void read_program(const std::string& path, LoadedProgram& program) {
    FILE* file = open_program_file(path.c_str());
    if (!file) {
        program.message = path + ": cannot open the file";
        return;
    }
    int status;
    ProgramFilePlace place{};  // the grader's own: a run that waits keeps its own
    bool read = read_program_image(file, program.image, status, place);
    fclose(file);
    if (!read) {
        std::string message = last_fatal_message;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        program.message = cut_message_line(path + ": " + first_line(message), path.size());
        return;
    }
    // Set last, here and in assemble_program: a load that is left half way stays marked as not
    // loaded.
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
        // For sub/a.mic known starts as 4, the length of sub/. Errors that begin with the whole
        // path raise it to 9, those that begin with sub/ alone (another file of the folder) leave
        // it at 4, and others set it to 0. The search for the line's end starts there, so a
        // newline inside the name does not cut the message short.
        if (errors.compare(0, path.size(), path) == 0) known = path.size();
        else if (errors.compare(0, known, path, 0, known) != 0) known = 0;
        size_t end = errors.find('\n', known);
        program.message = cut_message_line(errors.substr(0, end), known);
        program.messages = program.message + "\n";
        for (size_t at = end == std::string::npos ? errors.size() : end + 1; at < errors.size();) {
            size_t line_end = errors.find('\n', at);
            if (line_end == std::string::npos) line_end = errors.size();
            program.messages += cut_message_line(errors.substr(at, line_end - at), path.size()) + "\n";
            at = line_end + 1;
        }
        return;
    }
    image_of_assembly(assembly, program.image);
    program.loaded = true;
}

enum FileKind { KIND_SOURCE, KIND_NEITHER, KIND_UNREADABLE };

// Whether a file that is not named as a source holds one, by its first
// bytes: a section or an include directive at the start of a line.
FileKind kind_of(const std::string& path) {
    FILE* file = open_program_file(path.c_str());
    if (!file) return KIND_UNREADABLE;
    // A directive past the first 16384 bytes is not seen.
    char buffer[16384];
    size_t got = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    std::string text(buffer, got);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t start = text.find_first_not_of(" \t\r", at);
        // On a blank line start stops at the newline, which is end; blanks at the end of the text
        // give npos. Neither is below end, so both are passed over.
        if (start < end && text[start] != '#') {
            for (const char* directive : {".micro", ".mac1", ".data", ".registers", ".include"}) {
                // The directive must be a whole word: .data followed by a blank, a # or the line's
                // end counts, and so does .include with its quote right behind it, but .database
                // does not.
                size_t n = strlen(directive);
                if (text.compare(start, n, directive) == 0 &&
                    (start + n == end || strchr(" \t\r#\"", text[start + n])))
                    return KIND_SOURCE;
            }
        }
        at = end + 1;
    }
    return KIND_NEITHER;
}

// X.MIC, x.Mic.txt: named as a source the way other systems name one.
bool named_like_a_source(const std::string& path) {
    std::string name;
    for (char c : path) name += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ends_with(name, ".mic") || ends_with(name, ".mic.txt");
}

// A grading run reports each ending itself.
RunOptions quiet_options() {
    RunOptions options;
    options.quiet_endings = true;
    options.drawing = false;
    return options;
}

struct LoadJob {
    const std::string* path;
    const IncludePath* includes;
    LoadedProgram* program;
};

// The exact ending .mic decides first, then the contents, and what is left is read as a program
// file. A name such as X.MIC counts only after that read has failed, so a program file with such a
// name still loads as one.
void load_under_guard(void* context) {
    LoadJob& job = *static_cast<LoadJob*>(context);
    const std::string& path = *job.path;
    LoadedProgram& program = *job.program;
    if (ends_with(path, ".mic")) {
        assemble_program(path, *job.includes, program);
        return;
    }
    // A file with no line that begins with a number is no program file: a
    // source under another name, or neither.
    if (kind_of(path) == KIND_SOURCE) {
        assemble_program(path, *job.includes, program);
        return;
    }
    read_program(path, program);
    // This goes by the reader's wording: with another text there, a source that kind_of did not
    // recognise would no longer reach the assembler through its name.
    if (!program.loaded && strstr(last_fatal_message, "Unable to read count of Mic1 instructions")) {
        if (named_like_a_source(path)) {
            program = LoadedProgram{};
            assemble_program(path, *job.includes, program);
        } else {
            program.message = path + ": not a program file or source";
        }
    }
}

}  // namespace

// A failure is cached like a success, so a bad file is tried once per cache and gives the same
// message to each case that uses it.
const LoadedProgram& load_program(ProgramCache& cache, const std::string& path) {
    auto found = cache.programs.find(path);
    if (found != cache.programs.end()) return found->second;
    LoadedProgram& program = cache.programs[path];
    program = LoadedProgram{};
    LoadJob job = {&path, &cache.includes, &program};
    run_guarded(load_under_guard, &job, quiet_options());
    return program;
}

// lstat looks at the link itself, where stat would follow it. The refusal is stored under the
// path, so case_program, which goes through load_program, meets it too; for that, load_handin has
// to be called for a hand-in before load_program is. A case's own micro and mac1 files do not pass
// this check.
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

bool load_case_files(ProgramCache& cache, const TestFile& tests, std::string& error) {
    for (const TestCase& test_case : tests.cases)
        for (const std::string* file : {&test_case.settings.micro_file, &test_case.settings.mac1_file}) {
            if (file->empty()) continue;
            const LoadedProgram& program = load_program(cache, *file);
            if (program.loaded) continue;
            error = shown_text(tests.path) + ":" + std::to_string(test_case.line) + ": error: case '" +
                    shown_text(test_case.name) + "' takes " +
                    (file == &test_case.settings.micro_file ? "its microprogram" : "its Mac-1 program") +
                    " from a file that cannot be used: " + shown_text(program.message) + "\n";
            return false;
        }
    return true;
}

// ---- The case's program

bool case_program(ProgramCache& cache, const std::string& handin, const CaseSettings& settings, ProgramImage& image,
                  std::string& message) {
    // The layers go on in a fixed order and a later one wins: the hand-in, the micro file's rows,
    // the mac1 file's words below FIRST_DATA_WORD, then the words and registers the case sets.
    const LoadedProgram& base = load_program(cache, handin);
    if (!base.loaded) {
        message = base.message;
        return false;
    }
    // A copy, so that one case's settings do not reach the cached program and through it the next
    // case.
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
        // The data words and the registers stay the hand-in's; the microprogram_only mark goes
        // with the Mac-1 part, so it is taken over.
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
// what they had reached must still be there afterwards. A machine and a
// profile of its own, so that a run that waits meanwhile (the page's)
// keeps its own.
struct MachineRun {
    MachineState machine;
    Profile profile;
    bool profiled;        // counted into profile
    uint64_t max_cycles;
    uint64_t slice_end;   // the cycle this call of the steps stops at
    double seconds;       // the wall-clock limit; 0: none
    bool track;           // keep the first store into each place
    bool timed_out;
    double deadline;      // on the monotonic clock; 0: none
    // The cycle of the first store into each place, counted from 1; 0 means none. The _by arrays
    // beside these hold the microinstruction that made it and mean something just where the cycle
    // is not 0.
    uint64_t word_written[MEMORY_WORDS];
    uint8_t word_written_by[MEMORY_WORDS];
    uint64_t register_written[REGISTER_COUNT];
    uint8_t register_written_by[REGISTER_COUNT];
};

MachineRun machine_run;

double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Cycles between two looks at the clock under a wall-clock limit.
constexpr uint64_t CLOCK_EVERY = 1 << 16;

// The cycles as the run loop of MIC1 makes them, with no reports, up to
// the slice's end: in one call, or in pieces between looks at the clock,
// or one at a time to see each store (a cycle that faults leaves by a
// longjmp and stores nothing).
void run_steps(void*) {
    MachineRun& r = machine_run;
    MachineState& m = r.machine;
    Profile* counts = r.profiled ? &r.profile : nullptr;
    // A run goes on while mpc is below micro_count; end is the nearer of the slice's end and the
    // cycle limit.
    uint64_t end = r.slice_end < r.max_cycles ? r.slice_end : r.max_cycles;
    if (!r.track && r.deadline == 0) {
        run_silent_cycles(m, end - m.cycles, counts);
        return;
    }
    while (m.cycles < end && m.mpc < m.store.micro_count) {
        // The clock is not read at cycle 0, so even a tiny limit lets the first piece run. As it
        // is read between pieces, a run can pass its deadline by up to one piece.
        if (r.deadline != 0 && m.cycles && now_seconds() > r.deadline) {
            r.timed_out = true;
            return;
        }
        // With 100000 cycles to go the pieces are 65536 and 34464.
        uint64_t piece = end - m.cycles < CLOCK_EVERY ? end - m.cycles : CLOCK_EVERY;
        if (!r.track) {
            run_silent_cycles(m, piece, counts);
            continue;
        }
        for (uint64_t n = 0; n < piece && m.mpc < m.store.micro_count; n++) {
            // Read before the cycle, which may change it. A word counts as stored when a write was
            // already pending and the microinstruction now made has wr set as well.
            uint16_t pending = m.datapath.write_pending;
            if (run_silent_cycles(m, 1, counts) == 0) return;
            uint16_t address = m.datapath.mar;
            if (pending && m.fields.wr && address < MEMORY_WORDS && !r.word_written[address]) {
                // m.cycles already counts the cycle just made, so the first one is noted as 1 and
                // 0 stays free for never written.
                r.word_written[address] = m.cycles;
                r.word_written_by[address] = m.fetched_mpc;
            }
            if (m.fields.enc && m.fields.c < REGISTER_COUNT && !r.register_written[m.fields.c]) {
                r.register_written[m.fields.c] = m.cycles;
                r.register_written_by[m.fields.c] = m.fetched_mpc;
            }
        }
    }
}

}  // namespace

// Seconds of wall-clock time a case may take in run_case; 0 sets no limit.
double case_timeout = 0;
bool case_profiles = false;

// Refers into machine_run: the next profiled run overwrites it.
const Profile& case_profile() { return machine_run.profile; }

void begin_program(const ProgramImage& image, uint64_t max_cycles, CaseRun& run, bool track_writes, double seconds,
                   bool profiled) {
    MachineState& m = machine_run.machine;
    // The decode cache stays: it tells by the rows themselves what holds.
    memset(&m.store, 0, sizeof m.store);
    // The image holds a row to a struct, the store one flat array: row 2 starts at 2 * MICRO_BITS.
    // The memset above leaves the rows past micro_count zero.
    for (int r = 0; r < image.micro_count; r++) memcpy(&m.store.bits[r * MICRO_BITS], image.rows[r].bit, MICRO_BITS);
    m.store.microprogram_only = image.microprogram_only;
    m.store.micro_count = uint8_t(image.micro_count);
    memcpy(m.memory, image.memory, sizeof m.memory);
    memcpy(m.registers, image.registers, sizeof m.registers);
    memcpy(run.start_memory, image.memory, sizeof run.start_memory);
    memcpy(run.start_registers, image.registers, sizeof run.start_registers);
    m.datapath = DatapathState{};
    m.mpc = 0;
    m.fetched_mpc = 0;
    m.cycles = 0;
    machine_run.max_cycles = max_cycles;
    machine_run.seconds = seconds;
    machine_run.track = track_writes;
    machine_run.timed_out = false;
    // The limit runs from here and not from the first slice, so time spent between two calls of
    // advance_program counts too.
    machine_run.deadline = seconds > 0 ? now_seconds() + seconds : 0;
    memset(machine_run.word_written, 0, sizeof machine_run.word_written);
    memset(machine_run.register_written, 0, sizeof machine_run.register_written);
    machine_run.profiled = profiled;
    // Comes after the store, memory and registers are filled, since the profile starts from them.
    if (profiled) profile_begin(machine_run.profile, m.store, m.memory, m.registers);
    run.ending = RUN_ENDED;
    run.cycles = 0;
    run.message.clear();
}

// Runs up to cycles more cycles. False means the slice is used up and the program goes on: then
// run has just its cycle count brought up to date, and another call continues. True means the run
// is over and run holds its end state.
bool advance_program(uint64_t cycles, CaseRun& run) {
    MachineState& m = machine_run.machine;
    uint64_t max_cycles = machine_run.max_cycles;
    double seconds = machine_run.seconds;
    // The remaining cycles are compared, not the sum, so UINT64_MAX does not overflow. At cycle
    // 900 of 1000, a request for 500 stops at 1000.
    machine_run.slice_end = m.cycles + (max_cycles - m.cycles < cycles ? max_cycles - m.cycles : cycles);
    // A result below 0 means run_steps returned by itself; otherwise a fatal error left it and
    // last_fatal_message has the reason.
    int ended = run_guarded(run_steps, nullptr, quiet_options());
    bool runaway = ended < 0 && m.mpc < m.store.micro_count;
    if (runaway && !machine_run.timed_out && m.cycles < max_cycles) {
        run.cycles = m.cycles;
        return false;
    }

    memcpy(run.memory, m.memory, sizeof run.memory);
    memcpy(run.registers, m.registers, sizeof run.registers);
    memcpy(run.word_written, machine_run.word_written, sizeof run.word_written);
    memcpy(run.word_written_by, machine_run.word_written_by, sizeof run.word_written_by);
    memcpy(run.register_written, machine_run.register_written, sizeof run.register_written);
    memcpy(run.register_written_by, machine_run.register_written_by, sizeof run.register_written_by);
    run.message.clear();
    if (ended >= 0) {
        run.ending = RUN_FAULT;
        // The cycle that faults is not in m.cycles: a fault after 4 whole cycles is reported as
        // cycle 5.
        run.cycles = m.cycles + 1;
        std::string message = last_fatal_message;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        run.message = "cycle " + std::to_string(run.cycles) + ", microinstruction " + std::to_string(m.fetched_mpc) +
                      ": " + message;
    } else if (runaway) {
        run.ending = RUN_RUNAWAY;
        run.cycles = m.cycles;
        char limit[32];
        snprintf(limit, sizeof limit, "%g", seconds);
        const char* unit = seconds == 1 ? " second (" : " seconds (";
        run.message = !machine_run.timed_out ? "did not end within " + std::to_string(max_cycles) + " cycles"
                                : "did not end within " + std::string(limit) + unit + std::to_string(m.cycles) +
                                      " cycles)";
    } else {
        run.ending = RUN_ENDED;
        run.cycles = m.cycles;
    }
    return true;
}

void run_program(const ProgramImage& image, uint64_t max_cycles, CaseRun& run, bool track_writes, double seconds,
                 bool profiled) {
    begin_program(image, max_cycles, run, track_writes, seconds, profiled);
    // UINT64_MAX is brought down to max_cycles, so this one slice covers the whole run.
    advance_program(UINT64_MAX, run);
}

void run_case(ProgramCache& cache, const std::string& handin, const CaseSettings& settings, CaseRun& run) {
    ProgramImage image;
    if (!case_program(cache, handin, settings, image, run.message)) {
        // The rest of run is left as it was; judge_case stops at this ending before it reads
        // memory or registers.
        run.ending = RUN_NOT_LOADED;
        run.cycles = 0;
        return;
    }
    // Stores are tracked just for cases that check writes, as that makes the simulator step one
    // cycle at a time.
    run_program(image, settings.max_cycles, run, settings.checks_writes, case_timeout, case_profiles);
}

// ---- The checks

namespace {

void add_failure(std::string& message, const std::string& failure) {
    if (!message.empty()) message += "; ";
    message += failure;
}

// "word 22 is -7": with the note that -7 is what it held at the start, so
// that a sentinel left in place reads as such.
std::string value_text(const std::string& name, Word actual, Word start) {
    return name + " is " + std::to_string(actual) + (actual == start ? " (its start value)" : "");
}

// A store counts even when it puts back the value already there. The cycles come from a tracked
// run; without tracking they are all 0, and WRITE_SOME would fail.
void check_writes(const Place& place, WriteKind writes, uint64_t cycle, uint8_t by, std::string& message) {
    if (writes == WRITE_NEVER && cycle)
        add_failure(message, place_name(place) + " was written in cycle " + std::to_string(cycle) +
                                 " (microinstruction " + std::to_string(by) + "), though the test says not written");
    if (writes == WRITE_SOME && !cycle)
        add_failure(message, place_name(place) + " was never written, though the test says written");
}

void check_place(const Place& place, const Expectation& expectation, Word actual, Word start, const CaseRun* reference,
                 std::string& message) {
    std::string name = place_name(place);
    switch (expectation.kind) {
        case EXPECT_NONE: return;
        case EXPECT_VALUE:
            if (actual != expectation.value)
                add_failure(message, value_text(name, actual, start) + ", expected " + std::to_string(expectation.value));
            return;
        // Compares the two ends of the run: a word that goes from 5 to 6 and back to 5 passes
        // here, while WRITE_NEVER would catch it.
        case EXPECT_UNCHANGED:
            if (actual != start)
                add_failure(message, name + " is " + std::to_string(actual) + ", expected " + std::to_string(start) +
                                         " (unchanged)");
            return;
        case EXPECT_REFERENCE: {
            // reference is not null here, as judge_case returns earlier when a case needs one and
            // none was given.
            Word wanted = place.is_register ? reference->registers[place.index] : reference->memory[place.index];
            if (actual != wanted)
                add_failure(message, value_text(name, actual, start) + ", expected " + std::to_string(wanted) +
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

// A run that did not end by itself is reported with its own message, and its values are not
// checked. Otherwise the checks add to one message, so that a failed case lists all its
// differences; it passes when that message is still empty.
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
    for (int i = 0; i < MEMORY_WORDS; i++) {
        check_place(Place{false, i}, settings.word_expect[i], run.memory[i], run.start_memory[i], reference, message);
        check_writes(Place{false, i}, settings.word_writes[i], run.word_written[i], run.word_written_by[i], message);
    }
    for (int r = 0; r < REGISTER_COUNT; r++) {
        check_place(Place{true, r}, settings.register_expect[r], run.registers[r], run.start_registers[r], reference,
                    message);
        check_writes(Place{true, r}, settings.register_writes[r], run.register_written[r],
                     run.register_written_by[r], message);
    }
    // The limit itself is allowed: with at most 100, 100 cycles pass and 101 fail.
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
    // last ends one past the last word that is not 0: with words 0 and 3 set it is 4, and the
    // zeros between go into the file while those behind are left out.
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
    // A newline in the comment would end the comment line and put the rest into the program; bytes
    // from 128 up are left, so UTF-8 text survives.
    for (char& c : header)
        if ((unsigned char)c < 32) c = '?';
    // The first line that program_file_text wrote is dropped: its text is taken from the first
    // newline on, behind the header.
    return header + text.substr(text.find('\n'));
}
