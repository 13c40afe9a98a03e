// The 8 x 8 font of the picture (provisional glyphs).
#include "screen/graphics.h"

uint8_t font_row(unsigned char c, int row) {
    if (c <= 32 || c > 126 || row < 0 || row > 7) return 0;
    return row == 7 ? 0 : 0x7E;
}
