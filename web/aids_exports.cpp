// SPDX-License-Identifier: MIT
// What the page's study aids read and set (web/js/aids.js): the run's
// machine state, the listings of the control store and of memory words
// 0..19, the breakpoints, the step back, and the context of a fault. The
// page calls these between turns of the run, never while it executes.
#include <emscripten.h>

#include <cstring>
#include <string>

#include "app/run_state.h"
#include "app/step_control.h"
#include "app/step_history.h"
#include "machine/instruction_set.h"
#include "programfile/reader.h"
#include "tools/mic1asm/asm.h"
#include "web/source_names.h"

namespace {

// The texts handed to the page; each call replaces the last one.
std::string micro_listing;
std::string mac1_listing;
std::string fault_text;

const MicroBits& control_store_row(int address) {
    return *reinterpret_cast<const MicroBits*>(&machine.store.bits[address * MICRO_BITS]);
}

// One line of a listing: the label before it ("" for none) and the
// statement.
struct ListedLine {
    std::string label;
    std::string statement;
};

// A microinstruction as the source wrote it: its label, and the label of
// its jump target (a jump is always the last statement of the line).
ListedLine micro_line(int address) {
    ListedLine line{"", micro_statement_text(control_store_row(address))};
    if (!running_names.valid) return line;
    line.label = running_names.micro_labels[address];
    const std::string& target = running_names.target_labels[address];
    size_t jump = line.statement.rfind("goto ");
    if (!target.empty() && jump != std::string::npos && jump + 5 < line.statement.size() &&
        line.statement.find_first_not_of("0123456789", jump + 5) == std::string::npos)
        line.statement = line.statement.substr(0, jump + 5) + target;
    return line;
}

// A Mac-1 word as the source wrote it: its label before it, and the label
// of its operand while the word is still the one assembled.
ListedLine mac1_line(int address) {
    ListedLine line{"", mac1_word_text(machine.memory[address])};
    if (!running_names.valid) return line;
    const std::string& operand = running_names.operand_labels[address];
    size_t space = line.statement.find(' ');
    if (!operand.empty() && space != std::string::npos && machine.memory[address] == running_names.mac1_words[address])
        line.statement = line.statement.substr(0, space + 1) + operand;
    line.label = running_names.word_labels[address];
    return line;
}

std::string listed(const ListedLine& line, int address) {
    return listing_line(line.label.empty() ? line.statement : line.label + ": " + line.statement,
                        std::to_string(address)) + "\n";
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const Word* web_view_memory() { return machine.memory; }
EMSCRIPTEN_KEEPALIVE const Word* web_view_registers() { return machine.registers; }
EMSCRIPTEN_KEEPALIVE int web_view_mpc() { return machine.mpc; }
EMSCRIPTEN_KEEPALIVE int web_view_micro_count() { return machine.store.micro_count; }
EMSCRIPTEN_KEEPALIVE int web_view_microprogram_only() { return machine.store.microprogram_only; }
EMSCRIPTEN_KEEPALIVE int web_view_marked_micro() { return marked_microinstruction(); }
EMSCRIPTEN_KEEPALIVE int web_view_mac1_pc() { return step.mac1_pc; }
EMSCRIPTEN_KEEPALIVE int web_view_subcycle() { return step.subcycle; }

// Where the reader stopped in a program file it refused, and what it
// expected there.
EMSCRIPTEN_KEEPALIVE int web_program_file_refused() { return program_file_place.refused; }
EMSCRIPTEN_KEEPALIVE int web_program_file_line() { return program_file_place.line; }
EMSCRIPTEN_KEEPALIVE int web_program_file_column() { return program_file_place.column; }
EMSCRIPTEN_KEEPALIVE const char* web_program_file_expected() { return program_file_place.expected; }

// Changes whenever another program is loaded, or the same one from or
// without a source, so that the page knows when to list the control store
// again and to put kept breakpoints back on their lines: the Mac-1 words
// as assembled count too, since an edit may change only those.
EMSCRIPTEN_KEEPALIVE unsigned web_program_checksum() {
    unsigned hash = 2166136261u;
    auto mix = [&](unsigned byte) { hash = (hash ^ byte) * 16777619u; };
    mix(machine.store.micro_count);
    mix(machine.store.microprogram_only);
    for (int i = 0; i < machine.store.micro_count * MICRO_BITS; i++) mix(machine.store.bits[i]);
    // The same rows from a source list in its words.
    mix(running_names.valid);
    if (running_names.valid)
        for (int a = 0; a < machine.store.micro_count; a++)
            for (const std::string* name : {&running_names.micro_labels[a], &running_names.target_labels[a]}) {
                for (unsigned char c : *name) mix(c);
                mix(0);
            }
    if (running_names.valid)
        for (int a = 0; a < FIRST_DATA_WORD; a++) {
            mix(running_names.mac1_words[a] & 0xff);
            mix((running_names.mac1_words[a] >> 8) & 0xff);
            for (const std::string* name : {&running_names.word_labels[a], &running_names.operand_labels[a]}) {
                for (unsigned char c : *name) mix(c);
                mix(0);
            }
        }
    return hash;
}

// One line per microinstruction, as mic1asm --list prints them, or in the
// source's words when the program came from one.
EMSCRIPTEN_KEEPALIVE const char* web_micro_listing() {
    micro_listing.clear();
    for (int address = 0; address < machine.store.micro_count; address++) micro_listing += listed(micro_line(address), address);
    return micro_listing.c_str();
}

// Memory words 0..19 as Mac-1 instructions, as mic1asm --list prints them,
// or in the source's words when the program came from one.
EMSCRIPTEN_KEEPALIVE const char* web_mac1_listing() {
    mac1_listing.clear();
    for (int address = 0; address < FIRST_DATA_WORD; address++) mac1_listing += listed(mac1_line(address), address);
    return mac1_listing.c_str();
}

// The same lines for the page to lay out in columns: "LABEL\tSTATEMENT\n"
// each, of the control store (mac1 0) or of words 0..19 (mac1 1).
EMSCRIPTEN_KEEPALIVE const char* web_listing_rows(int mac1) {
    std::string& rows = mac1 ? mac1_listing : micro_listing;
    rows.clear();
    int count = mac1 ? FIRST_DATA_WORD : machine.store.micro_count;
    for (int address = 0; address < count; address++) {
        ListedLine line = mac1 ? mac1_line(address) : micro_line(address);
        rows += line.label + "\t" + line.statement + "\n";
    }
    return rows.c_str();
}

// The interpreter's name of a register: pc, ac, sp, ..., or its constant.
EMSCRIPTEN_KEEPALIVE const char* web_register_name(int reg) {
    if (reg < 0 || reg >= REGISTER_COUNT) return "";
    const RegisterName& name = register_table[reg];
    if (name.name) return name.name;
    return name.also ? name.also : name.constant;
}

// The source's name of a register, "" when it has none or the program did
// not come from a source.
EMSCRIPTEN_KEEPALIVE const char* web_source_register_name(int reg) {
    if (!running_names.valid || reg < 0 || reg >= REGISTER_COUNT) return "";
    return running_names.register_names[reg].c_str();
}

// The source's label of a memory word ("" for none), as the machine view
// names the word.
EMSCRIPTEN_KEEPALIVE const char* web_source_word_label(int address) {
    if (!running_names.valid || address < 0 || address >= MEMORY_WORDS) return "";
    return running_names.word_labels[address].c_str();
}

constexpr int MICRO_MARKS = int(sizeof breakpoints.micro);

EMSCRIPTEN_KEEPALIVE int web_micro_breakpoint(int address) {
    return address >= 0 && address < MICRO_MARKS ? breakpoints.micro[address] : 0;
}
EMSCRIPTEN_KEEPALIVE int web_mac1_breakpoint(int address) {
    return address >= 0 && address < MEMORY_WORDS ? breakpoints.mac1[address] : 0;
}
EMSCRIPTEN_KEEPALIVE void web_set_micro_breakpoint(int address, int marked) {
    if (address >= 0 && address < MICRO_MARKS) breakpoints.micro[address] = marked ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void web_set_mac1_breakpoint(int address, int marked) {
    if (address >= 0 && address < MEMORY_WORDS) breakpoints.mac1[address] = marked ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void web_clear_breakpoints() { clear_breakpoints(); }

EMSCRIPTEN_KEEPALIVE int web_step_back_possible(int ended) { return step_back_possible(ended != 0); }
EMSCRIPTEN_KEEPALIVE int web_prepare_step_back_after_end() { return prepare_step_back_after_end(); }
EMSCRIPTEN_KEEPALIVE double web_step_history_end(int ended) { return double(step_history_end(ended != 0)); }

// What was executing when a fatal error ended the run, in lines of text;
// empty for an error outside the cycle loop.
EMSCRIPTEN_KEEPALIVE const char* web_fault_context() {
    fault_text.clear();
    if (!last_fault.valid) return "";
    fault_text = "In cycle " + std::to_string(last_fault.cycle) + ", microinstruction " +
                 std::to_string(last_fault.micro_address) + ": " + micro_statement_text(last_fault.bits) + "\n";
    fault_text += "  its row:";
    for (int i = 0; i < MICRO_BITS; i++) fault_text += " " + std::to_string(last_fault.bits.bit[i]);
    fault_text += "\n";
    if (last_fault.mac1_valid) {
        fault_text += "Mac-1 instruction at " + std::to_string(last_fault.mac1_address);
        if (last_fault.mac1_word_valid) fault_text += ": " + mac1_word_text(last_fault.mac1_word);
        fault_text += "\n";
    }
    return fault_text.c_str();
}

}  // extern "C"
