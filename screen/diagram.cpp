// SPDX-License-Identifier: MIT
// The screen set-up and the fixed picture of the datapath: bus lines, arrow
// heads, labels and key help.
#include "screen/diagram.h"

#include <cstdio>

#include "app/program.h"
#include "screen/backend.h"
#include "screen/graphics.h"
#include "screen/value_boxes.h"

namespace {

struct Segment {
    int x1, y1, x2, y2;
};

// The bus lines, in drawing order. Where two lines cross without joining,
// the one drawn in two pieces leaves a gap of x 443..453 (or, for the C bus
// at x 251, y 268..278 and y 294..304).
constexpr Segment THICK_LINES[] = {
    {448, 40, 448, 209},    // A bus down to the A latch
    {518, 40, 518, 209},    // B bus down to the B latch
    {448, 224, 448, 314},   // A latch down to the AMUX
    {518, 224, 518, 349},   // B latch down to the ALU's right input
    {448, 329, 448, 349},   // AMUX down to the ALU's left input
    {483, 401, 483, 429},   // ALU down to the shifter
    {363, 66, 448, 66},     // registers to the A bus
    {363, 144, 442, 144},   // registers towards the B bus...
    {454, 144, 518, 144},   // ...past the A bus
    {93, 273, 160, 273},    // address line
    {93, 299, 160, 299},    // data line
    {233, 273, 442, 273},   // into the MAR...
    {454, 273, 518, 273},   // ...from beyond the A latch line
    {233, 299, 412, 299},   // MBR towards the AMUX
    {412, 299, 412, 314},   // and down into it
    {251, 305, 251, 465},   // C bus up from the bottom line
    {221, 465, 483, 465},   // C bus bottom line
    {483, 444, 483, 465},   // shifter down to the bottom line
    {221, 465, 221, 307},   // C bus up into the MBR
    {251, 293, 251, 279},   // C bus between the data and address lines
    {251, 267, 251, 105},   // C bus up to the register input
    {251, 105, 290, 105},   // and into the register column
};

constexpr Segment THIN_LINES[] = {
    {533, 363, 550, 363},  // ALU to the N flag
    {526, 388, 550, 388},  // ALU to the Z flag
};

enum ArrowShape { DOWN, UP, RIGHT, LEFT };

struct Arrow {
    ArrowShape shape;
    int x, y;  // the tip, on the edge of the box pointed into
};

constexpr Arrow ARROWS[] = {
    {DOWN, 448, 210}, {DOWN, 518, 210}, {DOWN, 448, 315}, {DOWN, 448, 350}, {DOWN, 518, 350},
    {DOWN, 483, 430}, {DOWN, 412, 315}, {UP, 221, 306},   {RIGHT, 551, 363}, {RIGHT, 551, 388},
    {RIGHT, 161, 299}, {RIGHT, 291, 105}, {LEFT, 232, 273}, {LEFT, 92, 273}, {LEFT, 92, 299},
};

struct Label {
    const char* text;
    int x, y;
};

constexpr Label LABELS[] = {
    {"MIC1 SIMULATOR", 121, 44},
    {"Version 1.1", 121, 70},
    {"Registers", 291, 30},
    {"Memory", 21, 30},
    {"A Bus", 432, 30},
    {"B Bus", 502, 30},
    {"Subcycle", 563, 56},
    {"MPC", 563, 95},
    {"N Flag", 551, 347},
    {"Z Flag", 551, 399},
    {"A", 395, 200},
    {"B", 528, 200},
    {"Latch", 395, 226},
    {"Latch", 528, 226},
    {"AMux", 395, 331},
    {"ALU", 411, 382},
    {"Shifter", 527, 434},
    {"C Bus", 261, 401},
    {"MBR", 186, 309},
    {"MAR", 186, 257},
    {"address", 103, 257},
    {"data", 111, 309},
    {"F1 - next subcycle", 3, 356},
    {"F2 - next cycle", 3, 374},
    {"F3 - quit", 3, 392},
    {"F4 - run to end", 3, 410},
    {"F5 - restart", 3, 428},
};

constexpr Label F6_HELP = {"F6 - next Mac1 instruction", 3, 446};
constexpr Label MIC1_KIND = {"A Mic1 program", 121, 96};
constexpr Label MAC1_KIND = {"A Mac1 program", 121, 96};

void draw_label(const Label& label) { outtextxy(label.x, label.y, label.text); }

}  // namespace

void open_screen(const char* title) {
    char error[256] = "";
    if (!backend_open(title, error, sizeof error)) fatal_error("Graphics error: %s\n", error);
    reset_graphics();
}

void draw_screen(const Word memory[], const Word registers[]) {
    draw_memory_words(memory);
    show_alu_output(NORMAL, 0);
    draw_registers(registers);
    show_amux(NORMAL, 0);
    show_a_latch(NORMAL, 0);
    show_b_latch(NORMAL, 0);
    show_n_flag(NORMAL, 0);
    show_z_flag(NORMAL, 1);
    show_shifter(NORMAL, 0);
    show_mar(NORMAL, 0);
    show_mbr(NORMAL, 0);
    show_subcycle(NORMAL, 0);
    show_mpc(NORMAL, 0);
    draw_datapath_lines();
    draw_labels();
}

void draw_arrow_down(int x, int y) {
    line(x, y, x - 5, y - 5);
    line(x, y, x + 5, y - 5);
}

void draw_arrow_up(int x, int y) {
    line(x, y, x - 5, y + 5);
    line(x, y, x + 5, y + 5);
}

void draw_arrow_right(int x, int y) {
    line(x, y, x - 5, y - 5);
    line(x, y, x - 5, y + 5);
}

void draw_arrow_left(int x, int y) {
    line(x, y, x + 5, y - 5);
    line(x, y, x + 5, y + 5);
}

// Leaves LIGHTCYAN and the 1-pixel width: the labels and every later box
// outline rely on both.
void draw_datapath_lines() {
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    setcolor(LIGHTCYAN);
    for (const Segment& s : THICK_LINES) line(s.x1, s.y1, s.x2, s.y2);
    setlinestyle(SOLID_LINE, 1, NORM_WIDTH);
    for (const Segment& s : THIN_LINES) line(s.x1, s.y1, s.x2, s.y2);
    for (const Arrow& a : ARROWS) {
        switch (a.shape) {
            case DOWN: draw_arrow_down(a.x, a.y); break;
            case UP: draw_arrow_up(a.x, a.y); break;
            case RIGHT: draw_arrow_right(a.x, a.y); break;
            case LEFT: draw_arrow_left(a.x, a.y); break;
        }
    }
}

// The texts take the colour that draw_datapath_lines left.
void draw_labels() {
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    for (const Label& label : LABELS) draw_label(label);
    if (!machine.store.microprogram_only) draw_label(F6_HELP);
    draw_row_numbers(273, 0, 15);
    draw_row_numbers(3, 20, 40);
}

void draw_row_numbers(int x, int first, int last) {
    for (int k = 0; first + k <= last; k++) {
        char text[16];
        snprintf(text, sizeof text, "%d", first + k);
        outtextxy(x, 13 * k + 44, text);
    }
}

// Call it before draw_screen: it draws the old texts again in colour 0 and
// leaves colour 0 current (draw_screen sets its own), with the text style
// font 0, horizontal, size 1. Nothing else of the picture lies under them.
void erase_program_kind_texts(uint8_t previous_microprogram_only) {
    bool was_mic1 = previous_microprogram_only != 0;
    bool is_mic1 = machine.store.microprogram_only != 0;
    if (was_mic1 == is_mic1) return;
    setcolor(BLACK);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    draw_label(was_mic1 ? MIC1_KIND : MAC1_KIND);
    if (!was_mic1) draw_label(F6_HELP);
}
