// SPDX-License-Identifier: MIT
// The core's constants that the page needs, as one JSON object read once
// by web/js/core.js: the page takes them from here, never from copies.
#include <emscripten.h>

#include <string>

#include "app/run_state.h"
#include "app/step_control.h"
#include "machine/machine.h"
#include "screen/console.h"
#include "screen/graphics.h"
#include "web/json_number.h"
#include "web/page_log.h"

namespace {

// Outlives the call, because the page gets only a pointer into this string; the next call rewrites
// the text and may move it.
std::string constants_text;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* web_constants() {
    std::string& out = constants_text;
    // Assigning drops the text of an earlier call, and the brace must come first: add_json_number
    // looks at the last character to decide on a comma.
    out = "{";
    add_json_number(out, "memoryWords", MEMORY_WORDS);
    add_json_number(out, "firstDataWord", FIRST_DATA_WORD);
    add_json_number(out, "registerCount", REGISTER_COUNT);
    // The element count follows the array's declaration, so resizing it needs no change here.
    add_json_number(out, "microBreakpoints", long(sizeof breakpoints.micro / sizeof breakpoints.micro[0]));
    add_json_number(out, "subcycleAtEnd", SUBCYCLE_AT_END);
    add_json_number(out, "screenWidth", SCREEN_WIDTH);
    add_json_number(out, "screenHeight", SCREEN_HEIGHT);
    // Where long has 32 bits, a step of 2^31 or more would not fit.
    add_json_number(out, "logStep", long(LOG_STEP));
    // The nested object's comma is written by hand; its open brace then lets F1 follow without
    // one, giving ,"scan":{"F1":...,"F2":...
    out += ",\"scan\":{";
    const struct {
        const char* name;
        int code;
    } scans[] = {
        {"F1", SCAN_F1},         {"F2", SCAN_F2},     {"F3", SCAN_F3},         {"F4", SCAN_F4},
        {"F5", SCAN_F5},         {"F6", SCAN_F6},     {"F7", SCAN_F7},         {"F8", SCAN_F8},
        {"F9", SCAN_F9},         {"F10", SCAN_F10},   {"F11", SCAN_F11},       {"F12", SCAN_F12},
        {"Home", SCAN_HOME},     {"ArrowUp", SCAN_UP}, {"PageUp", SCAN_PAGE_UP}, {"ArrowLeft", SCAN_LEFT},
        {"ArrowRight", SCAN_RIGHT}, {"End", SCAN_END}, {"ArrowDown", SCAN_DOWN}, {"PageDown", SCAN_PAGE_DOWN},
        {"Insert", SCAN_INSERT}, {"Delete", SCAN_DELETE},
    };
    // Names go out unescaped, so none may hold a quote or backslash.
    for (const auto& scan : scans) add_json_number(out, scan.name, scan.code);
    out += "}}";
    return out.c_str();
}

}  // extern "C"
