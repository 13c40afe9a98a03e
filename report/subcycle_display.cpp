// SPDX-License-Identifier: MIT
#include "report/subcycle_display.h"

#include "app/step_control.h"
#include "screen/diagram.h"
#include "screen/graphics.h"
#include "screen/value_boxes.h"
#include "tracelog/tracelog.h"

void reset_reports() { picture.kind_shown = -1; }

void report_start(const MachineState& m) {
    const Word* memory = m.memory;
    const Word* registers = m.registers;
    uint8_t microprogram_only = m.store.microprogram_only;
    step.pause_each_cycle = 1;
    step.pause_each_subcycle = 1;
    // Nothing clears the screen, so a file that changed kind would leave the
    // old kind's texts behind.
    if (picture.kind_shown != -1 && picture.kind_shown != microprogram_only) erase_program_kind_texts(uint8_t(picture.kind_shown));
    draw_screen(memory, registers);
    log_banner();
    outtextxy(121, 96, microprogram_only ? "A Mic1 program" : "A Mac1 program");
    picture.kind_shown = microprogram_only;
    log_source_line(microprogram_only);
    outtextxy(121, 109, "is present");
    log_start_dump(memory, registers);
    ask_at_next_pause_point();
    subcycle_pause(0);
}

// The web build runs a cycle two ways, one of them without the bookkeeping
// a wait needs (run_unpaused_cycles, machine/machine.h): each way needs the
// reports inlined, or it would call the one copy that has it.
#ifdef __EMSCRIPTEN__
#define REPORT_INLINED [[gnu::always_inline]]
#else
#define REPORT_INLINED
#endif

// With no frame to draw (mic1run, the grader) the boxes are skipped as a
// whole: each would only find that out for itself, a dozen times a cycle.
REPORT_INLINED void report_subcycle1(const MachineState& m) {
    if (drawing_options.frame_drawing) show_subcycle_box(HIGHLIGHT, 1);
    log_fetch(m.fetched_mpc);
    subcycle_pause(1);
}

REPORT_INLINED void report_subcycle2(MachineState& m) {
    const DatapathState& state = m.datapath;
    const MicroFields& fields = m.fields;
    bool boxes = drawing_options.frame_drawing;
    if (boxes) {
        show_subcycle_box(HIGHLIGHT, 2);
        show_latch_boxes(HIGHLIGHT, state.a_latch, state.b_latch);
    }
    log_decoding(state, fields, m.decoded[m.fetched_mpc], m.fetched_mpc, m.store.microprogram_only);
    subcycle_pause(2);
    if (boxes) show_latch_boxes(NORMAL, state.a_latch, state.b_latch);
}

static inline void show_subcycle3_boxes(int text_color, Word amux_output, uint8_t mar_loaded,
                                        const DatapathState& state) {
    if (mar_loaded) show_mar(text_color, state.mar);
    show_alu_boxes(text_color, amux_output, state.alu_out, state.c_bus);
}

REPORT_INLINED void report_subcycle3(const MachineState& m, Word amux_output, uint8_t mar_loaded) {
    const DatapathState& state = m.datapath;
    bool boxes = drawing_options.frame_drawing;
    if (boxes) {
        show_subcycle_box(HIGHLIGHT, 3);
        show_subcycle3_boxes(HIGHLIGHT, amux_output, mar_loaded, state);
    }
    log_subcycle3(amux_output, mar_loaded, state, m.store.microprogram_only);
    subcycle_pause(3);
    if (boxes) show_subcycle3_boxes(NORMAL, amux_output, mar_loaded, state);
}

static inline void show_subcycle4_boxes(int text_color, const CycleOutcome& outcome, uint8_t new_mpc,
                                        const DatapathState& state, const MicroFields& fields) {
    if (fields.enc) show_register(text_color, state.c_bus, fields.c);
    if (fields.mbr) show_mbr(text_color, state.c_bus);
    show_flag_boxes(text_color, outcome.z, outcome.n, new_mpc);
    if (outcome.memory_event == MEMORY_READ) show_mbr(text_color, state.mbr);
    if (outcome.memory_event == MEMORY_WRITE) show_memory_word(text_color, state.mbr, state.mar);
}

REPORT_INLINED void report_subcycle4(const MachineState& m, const CycleOutcome& outcome) {
    uint8_t new_mpc = m.mpc;
    const DatapathState& state = m.datapath;
    const MicroFields& fields = m.fields;
    bool boxes = drawing_options.frame_drawing;
    if (boxes) {
        show_subcycle_box(HIGHLIGHT, 4);
        show_subcycle4_boxes(HIGHLIGHT, outcome, new_mpc, state, fields);
    }
    log_subcycle4(outcome, new_mpc, state, fields, m.store.microprogram_only);
    cycle_pause(new_mpc);
    if (boxes) show_subcycle4_boxes(NORMAL, outcome, new_mpc, state, fields);
}

void report_end(const MachineState& m) {
    setcolor(LIGHTRED);
    outtextxy(121, 135, "End of Program");
    wait_at_end();
    // F5 runs the program again on this picture.
    if (step.restart_requested) {
        setcolor(BLACK);
        outtextxy(121, 135, "End of Program");
    }
    log_end(m.memory, m.registers);
}
