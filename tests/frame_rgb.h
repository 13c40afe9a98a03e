// SPDX-License-Identifier: MIT
// A frame of colour numbers as rows of RGB bytes, top row first, for the
// tools that hand the desktop's picture to the window and page tests.
#pragma once
#include <cstdint>
#include <cstdio>

#include "screen/graphics.h"

inline void write_frame_rgb(FILE* out, const Frame& frame) {
    static unsigned char row[SCREEN_WIDTH * 3];
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            uint32_t rgb = palette_rgb[frame.pixel[y][x] & 15];
            row[3 * x] = static_cast<unsigned char>(rgb >> 16);
            row[3 * x + 1] = static_cast<unsigned char>(rgb >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(rgb);
        }
        fwrite(row, 1, sizeof row, out);
    }
}
