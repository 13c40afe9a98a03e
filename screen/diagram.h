// SPDX-License-Identifier: MIT
// The screen set-up and the static picture of the datapath.
#pragma once
#include "machine/machine.h"

void open_screen(const char* title);
void draw_screen(const Word memory[], const Word registers[]);
void draw_datapath_lines();
void draw_labels();
void draw_row_numbers(int x, int first, int last);
void draw_arrow_down(int x, int y);
void draw_arrow_up(int x, int y);
void draw_arrow_right(int x, int y);
void draw_arrow_left(int x, int y);
// Removes the kind text and the F6 help line a previous run drew, when the
// program file has changed kind since.
void erase_program_kind_texts(uint8_t previous_microprogram_only);
