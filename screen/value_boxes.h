// SPDX-License-Identifier: MIT
// The value boxes: filled shapes with a value in them.
#pragma once
#include "machine/machine.h"

constexpr int HIGHLIGHT = 12;
constexpr int NORMAL = 0;

void draw_value_box(int x, int y, int width, int text_color, int value);
void show_memory_word(int text_color, int value, int address);
void show_register(int text_color, int value, int reg);
void show_alu_output(int text_color, int value);
void show_amux(int text_color, int value);
void show_a_latch(int text_color, int value);
void show_b_latch(int text_color, int value);
void show_n_flag(int text_color, int value);
void show_z_flag(int text_color, int value);
void show_shifter(int text_color, int value);
void show_mar(int text_color, int value);
void show_mbr(int text_color, int value);
void show_subcycle(int text_color, int value);
void show_mpc(int text_color, int value);
// The boxes that every subcycle draws again, in groups: the subcycle number;
// the A and B latches; the AMUX, the ALU output and the shifter; the Z and N
// flags and the MPC. A call leaves the drawing state as drawing the boxes
// does, but only hands over their values: the boxes are drawn from the
// latest ones handed over when the frame is settled or another drawing of
// theirs comes, so the frame is exactly as drawing them at each call would
// leave it. Drawing each box at each call would cost a free run more than
// all the rest of the picture.
void show_subcycle_box(int text_color, int subcycle);
void show_latch_boxes(int text_color, Word a_latch, Word b_latch);
void show_alu_boxes(int text_color, Word amux, Word alu_output, Word shifter);
void show_flag_boxes(int text_color, uint8_t z, uint8_t n, uint8_t mpc);
// Draws the groups handed over (settle_frame does).
void draw_box_groups();

void draw_memory_words(const Word memory[]);
void draw_registers(const Word registers[]);
