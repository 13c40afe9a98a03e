// SPDX-License-Identifier: MIT
#include "screen/subcycle_display.h"

#include "app/step_control.h"
#include "screen/diagram.h"
#include "screen/graphics.h"
#include "screen/value_boxes.h"
#include "tracelog/tracelog.h"

// The kind of program whose text stands on the screen, or -1 for none yet.
static int kind_on_screen = -1;
bool reports_off;

void reset_reports() { kind_on_screen = -1; }
int program_kind_shown() { return kind_on_screen; }
void restore_program_kind_shown(int kind) { kind_on_screen = kind; }

void report_start(const Word memory[], const Word registers[]) {
    if (reports_off) return;
    pause_each_cycle = 1;
    pause_each_subcycle = 1;
    // Nothing clears the screen, so a file that changed kind would leave the
    // old kind's texts behind.
    if (kind_on_screen != -1 && kind_on_screen != microprogram_only) erase_program_kind_texts(uint8_t(kind_on_screen));
    draw_screen(memory, registers);
    log_banner();
    outtextxy(121, 96, microprogram_only ? "A Mic1 program" : "A Mac1 program");
    kind_on_screen = microprogram_only;
    log_source_line();
    outtextxy(121, 109, "is present");
    log_start_dump(memory, registers);
    subcycle_pause(0);
}

// The web build runs a cycle two ways, one of them without the bookkeeping
// a wait needs (app/program.cpp, run_unpaused_cycles): each way needs the
// reports inlined, or it would call the one copy that has it.
#ifdef __EMSCRIPTEN__
#define REPORT_INLINED [[gnu::always_inline]]
#else
#define REPORT_INLINED
#endif

REPORT_INLINED void report_subcycle1(uint8_t mpc) {
    if (reports_off) return;
    show_subcycle_box(HIGHLIGHT, 1);
    log_fetch(mpc);
    subcycle_pause(1);
}

REPORT_INLINED void report_subcycle2(const DatapathState& state, const MicroFields& fields) {
    if (reports_off) return;
    show_subcycle_box(HIGHLIGHT, 2);
    show_latch_boxes(HIGHLIGHT, state.a_latch, state.b_latch);
    log_decoding(state, fields);
    subcycle_pause(2);
    show_latch_boxes(NORMAL, state.a_latch, state.b_latch);
}

REPORT_INLINED void report_subcycle3(Word amux_output, uint8_t mar_loaded, const DatapathState& state) {
    if (reports_off) return;
    show_subcycle_box(HIGHLIGHT, 3);
    if (mar_loaded) show_mar(HIGHLIGHT, state.mar);
    show_alu_boxes(HIGHLIGHT, amux_output, state.alu_out, state.c_bus);
    log_subcycle3(amux_output, mar_loaded, state);
    subcycle_pause(3);
    if (mar_loaded) show_mar(NORMAL, state.mar);
    show_alu_boxes(NORMAL, amux_output, state.alu_out, state.c_bus);
}

REPORT_INLINED void report_subcycle4(const CycleOutcome& outcome, uint8_t new_mpc, const DatapathState& state,
                      const MicroFields& fields) {
    if (reports_off) return;
    show_subcycle_box(HIGHLIGHT, 4);
    if (fields.enc) show_register(HIGHLIGHT, state.c_bus, fields.c);
    if (fields.mbr) show_mbr(HIGHLIGHT, state.c_bus);
    show_flag_boxes(HIGHLIGHT, outcome.z, outcome.n, new_mpc);
    if (outcome.memory_event == MEMORY_READ) show_mbr(HIGHLIGHT, state.mbr);
    if (outcome.memory_event == MEMORY_WRITE) show_memory_word(HIGHLIGHT, state.mbr, state.mar);
    log_subcycle4(outcome, new_mpc, state, fields);
    cycle_pause(new_mpc);
    if (fields.enc) show_register(NORMAL, state.c_bus, fields.c);
    if (fields.mbr) show_mbr(NORMAL, state.c_bus);
    show_flag_boxes(NORMAL, outcome.z, outcome.n, new_mpc);
    if (outcome.memory_event == MEMORY_READ) show_mbr(NORMAL, state.mbr);
    if (outcome.memory_event == MEMORY_WRITE) show_memory_word(NORMAL, state.mbr, state.mar);
}

void report_end(const Word memory[], const Word registers[]) {
    if (reports_off) return;
    setcolor(LIGHTRED);
    outtextxy(121, 135, "End of Program");
    wait_at_end();
    log_end(memory, registers);
}
