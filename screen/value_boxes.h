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
void draw_memory_words(const Word memory[]);
void draw_registers(const Word registers[]);
