// SPDX-License-Identifier: MIT
// The instruction set's tables for the page's editor (its colouring,
// completion and hover help), as JSON: the Mac-1 mnemonics with what their
// operand means, the register names, the microinstruction fields and what
// mar, mbr and alu mean on either side of an assignment.
#include <emscripten.h>

#include <string>

#include "machine/instruction_set.h"

namespace {

std::string tables_text;

const char* operand_name(OperandKind kind) {
    switch (kind) {
    case OPERAND_NONE: return "none";
    case OPERAND_ADDRESS: return "address";
    case OPERAND_JUMP_TARGET: return "target";
    case OPERAND_CONSTANT: return "constant";
    case OPERAND_SP_OFFSET: return "offset";
    case OPERAND_CONSTANT8: return "constant8";
    }
    return "none";
}

// Every name here is a plain word of the table: no quote or backslash.
void add_string(std::string& out, const char* text) {
    out += '"';
    out += text ? text : "";
    out += '"';
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* web_tables() {
    std::string& out = tables_text;
    out = "{\"mac1\":[";
    for (int i = 0; i < MAC1_INSTRUCTION_COUNT; i++) {
        const Mac1Instruction& entry = mac1_instructions[i];
        out += i ? ",{" : "{";
        out += "\"mnemonic\":";
        add_string(out, entry.mnemonic);
        out += ",\"bits\":" + std::to_string(entry.bits) + ",\"operand\":";
        add_string(out, operand_name(entry.operand));
        out += ",\"words\":";
        add_string(out, entry.words);
        out += "}";
    }
    out += "],\"registers\":[";
    for (int r = 0; r < REGISTER_COUNT; r++) {
        const RegisterName& entry = register_table[r];
        out += r ? ",{" : "{";
        out += "\"number\":" + std::to_string(r) + ",\"name\":";
        add_string(out, entry.name);
        out += ",\"constant\":";
        add_string(out, entry.constant);
        out += ",\"also\":";
        add_string(out, entry.also);
        out += ",\"initial\":" + std::to_string(entry.initial) + ",\"words\":";
        add_string(out, entry.words);
        out += "}";
    }
    out += "],\"fields\":[";
    for (int f = 0; f < MICRO_FIELD_COUNT; f++) {
        const MicroField& field = micro_fields[f];
        out += f ? ",{" : "{";
        out += "\"name\":";
        add_string(out, field.name);
        out += ",\"first\":" + std::to_string(field.first_bit) + ",\"width\":" + std::to_string(field.width) +
               ",\"words\":";
        add_string(out, field.words);
        out += "}";
    }
    out += "],\"names\":[";
    bool first = true;
    for (const MicroName& entry : micro_names) {
        out += first ? "{" : ",{";
        first = false;
        out += "\"name\":";
        add_string(out, entry.name);
        out += ",\"target\":";
        add_string(out, entry.target);
        out += ",\"source\":";
        add_string(out, entry.source);
        out += "}";
    }
    out += "]}";
    return out.c_str();
}

}  // extern "C"
