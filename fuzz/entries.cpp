// SPDX-License-Identifier: MIT
// The fuzz inputs' meaning: see entries.h.
#include "fuzz/entries.h"
#include "fuzz/support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program.h"
#include "machine/machine.h"
#include "programfile/reader.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"

namespace {

// Pointers to separate objects, so that the sanitizer sees a write past the
// end of any one of them.
struct ReaderCall {
    FILE* file;
    ControlStore* store;
    Word* memory;
    Word* registers;
    DatapathState* state;
};

// run_guarded hands its callback a single pointer, so the reader's arguments travel in one
// ReaderCall and are unpacked here.
void call_reader(void* context) {
    ReaderCall& call = *static_cast<ReaderCall*>(context);
    read_program_file(call.file, *call.store, call.memory, call.registers, *call.state, program_file_place);
}

// Only status 1 has to leave a message; other endings pass unexamined.
void check_ending(int status) {
    if (status == 1) check(last_fatal_message[0] != 0);
}

}  // namespace

int fuzz_read_program(const uint8_t* data, size_t size) {
    static ControlStore store;
    // The store is static and outlives the call, so it is reset here; otherwise rows loaded for
    // one input would still be there for the next.
    store = ControlStore{};
    Word memory[MEMORY_WORDS] = {};
    Word registers[REGISTER_COUNT] = {};
    DatapathState state = {};
    state.mar = 1;  // the reader must clear it
    ReaderCall call = {nullptr, &store, memory, registers, &state};
    // fmemopen wants at least one byte; an empty file is /dev/null.
    call.file = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : fopen("/dev/null", "r");
    if (!call.file) abort();
    int status = run_guarded(call_reader, &call);
    fclose(call.file);
    check(status == -1 || status == 1);
    check_ending(status);
    if (status == -1) {
        check(store.micro_count <= CONTROL_STORE_ROWS);
        check(state.mar == 0 && state.read_pending == 0 && state.write_pending == 0);
    }
    return status;
}

namespace {

char run_dir[256];

// rmdir removes only an empty folder, so the file goes first. The unlink fails harmlessly when the
// run has already removed the file.
void remove_run_dir() {
    std::string dir = run_dir;
    unlink((dir + "/MIC1.D1").c_str());
    rmdir(run_dir);
}

// One private folder per process.
void make_run_dir() {
    // A non-empty run_dir means the folder exists, so later inputs reuse it and the exit handler
    // is registered once.
    if (run_dir[0]) return;
    snprintf(run_dir, sizeof run_dir, "%s", make_private_dir("mic1fuzz").c_str());
    atexit(remove_run_dir);
}

// F10 comes first so that a digit's value is its index: '0' gives entry 0, F10, and '7' gives
// entry 7, F7.
const char* const function_keys[] = {"F10", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};

// The script token of one key byte, or "" for none.
std::string key_token(uint8_t b) {
    if (b >= '0' && b <= '9') return function_keys[b - '0'];
    switch (b) {
        case '-': return "F11";
        case '=': return "F12";
        case '|': return "|";
        case 'q': return "Quit";
        case 'e': return "Enter";
        case 's': return "Esc";
        case 't': return "Tab";
        case 'b': return "Backspace";
        case 'u': return "Up";
        case 'd': return "Down";
        case 'l': return "Left";
        case 'r': return "Right";
        case 'h': return "Home";
        case 'n': return "End";
        case 'p': return "PgUp";
        case 'g': return "PgDn";
        case 'i': return "Ins";
        case 'x': return "Del";
        case ' ': return "Space";
        default: break;
    }
    // Masking comes after the switch, so a high byte can type a character whose plain byte is a
    // named key: 241 becomes 113 and types q, while a plain 113 is Quit. 252 becomes '|' and gives
    // no token, so a batch break comes only from the plain byte.
    if (b >= 128) b &= 127;
    if (b == 127) return "Back";
    if (b > 32 && b < 127 && b != '|') return std::string(1, char(b));
    return "";
}

// The wait hook takes no arguments, so the replacement reaches it through these. The pointer goes
// into the current input and holds only during that run.
const uint8_t* replacement_data;
size_t replacement_size;
bool replace_file;

void replace_at_first_wait() {
    if (!replace_file || script_waits != 1) return;
    std::string path = std::string(run_dir) + "/MIC1.D1";
    if (replacement_size == 1 && replacement_data[0] == 127)
        unlink(path.c_str());
    else
        write_whole_file(path, replacement_data, replacement_size);
}

// Every pixel is one of the 16 colours. Left out of the coverage that steers
// the fuzzer: it would only slow it down.
#if defined(__clang__)
__attribute__((no_sanitize("coverage"), noinline))
#endif
bool frame_holds_colours_only() {
    // OR keeps every bit set in any pixel, so the result is below 16 exactly when each pixel is: 3
    // and 8 give 11, but a single 16 pushes it out of range.
    uint8_t colours = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) colours |= picture.frame.pixel[y][x];
    return colours < 16;
}

}  // namespace

int fuzz_whole_run(const uint8_t* data, size_t size) {
    make_run_dir();
    size_t file_end = find_separator(data, size, 0);
    // Without a separator file_end is size, and the clamp leaves the key range empty instead of
    // starting past the input.
    size_t keys_begin = file_end + 4 < size ? file_end + 4 : size;
    size_t keys_end = find_separator(data, size, keys_begin);
    // A second separator at the very end still counts: the replacement is then an empty file, not
    // none.
    replace_file = keys_end < size;
    replacement_data = replace_file ? data + keys_end + 4 : nullptr;
    replacement_size = replace_file ? size - keys_end - 4 : 0;

    std::string script;
    for (size_t i = keys_begin; i < keys_end; ++i) {
        std::string token = key_token(data[i]);
        if (!token.empty()) script += token + " ";
    }
    // The scripted keyboard keeps 64 KiB of script.
    if (script.size() > 60000) script.resize(script.rfind(' ', 60000));

    std::string program_path = std::string(run_dir) + "/MIC1.D1";
    write_whole_file(program_path.c_str(), data, file_end);

    char old_dir[4096];
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the checks, ready for the next input.
    if (!getcwd(old_dir, sizeof old_dir)) abort();
    if (chdir(run_dir) != 0) abort();
    RunOptions options;
    options.cycle_limit = FUZZ_CYCLE_LIMIT;
    // The log goes nowhere, for speed.
    options.log_path = "/dev/null";
    void (*saved_hook)() = script_on_wait;
    script_on_wait = replace_at_first_wait;
    script_keys(script.c_str());
    char name[] = "MIC1";
    char argument[] = "1";
    char* argv[] = {name, argument, nullptr};
    int status = program_main(2, argv, options);
    script_on_wait = saved_hook;
    if (chdir(old_dir) != 0) abort();

    check(status == 0 || status == 1 || status == 2);
    check_ending(status);
    settle_frame();
    check(frame_holds_colours_only());
    return status;
}
