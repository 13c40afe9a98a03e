// SPDX-License-Identifier: MIT
// The drawing primitives over the in-memory frame.
#include "screen/graphics.h"

#include <cstring>

#include "screen/backend.h"
#include "screen/value_boxes.h"

const uint32_t palette_rgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

Picture picture = {{}, {WHITE, SOLID_FILL, WHITE, SOLID_LINE, NORM_WIDTH, DEFAULT_FONT, HORIZ_DIR, 1}, -1};
DrawingOptions drawing_options = {true};
bool defer_box_drawing = true;

namespace {

constexpr int MAX_CORNERS = 64;

inline void plot(int x, int y, int color) {
    if (static_cast<unsigned>(x) < static_cast<unsigned>(SCREEN_WIDTH) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(SCREEN_HEIGHT))
        picture.frame.pixel[y][x] = static_cast<uint8_t>(color);
}

// A thick line is widened across its main direction: a mostly horizontal
// line gets the rows above and below, a mostly vertical one the columns
// left and right.
void draw_line_pixels(int x1, int y1, int x2, int y2, int color, int thickness) {
    int dx = x2 > x1 ? x2 - x1 : x1 - x2;
    int dy = y2 > y1 ? y2 - y1 : y1 - y2;
    bool mostly_horizontal = dx >= dy;
    // Always walk the main axis upwards, so a line and its reverse give
    // the same pixels.
    if ((mostly_horizontal && x1 > x2) || (!mostly_horizontal && y1 > y2)) {
        int t = x1; x1 = x2; x2 = t;
        t = y1; y1 = y2; y2 = t;
    }
    int half = thickness > 1 ? thickness / 2 : 0;
    int x = x1, y = y1;
    if (mostly_horizontal) {
        int step = y2 >= y1 ? 1 : -1;
        int error = 2 * dy - dx;
        for (int i = 0; i <= dx; i++) {
            for (int k = -half; k <= half; k++) plot(x, y + k, color);
            if (error > 0) { y += step; error -= 2 * dx; }
            error += 2 * dy;
            x++;
        }
    } else {
        int step = x2 >= x1 ? 1 : -1;
        int error = 2 * dx - dy;
        for (int i = 0; i <= dy; i++) {
            for (int k = -half; k <= half; k++) plot(x + k, y, color);
            if (error > 0) { x += step; error -= 2 * dy; }
            error += 2 * dx;
            y++;
        }
    }
}

// Fills the pixels whose centres lie inside the polygon (even-odd rule,
// each edge holding its upper end and not its lower one). The outline drawn
// afterwards covers the border, so the fill never shows outside it.
// A crossing of a row is kept exactly, as its floor and whether it has a
// fraction: two crossings with one floor and both a fraction have no pixel
// centre between them, so ordering them either way fills the same.
void fill_polygon_interior(int corner_count, const int* corners, int color) {
    int min_y = corners[1], max_y = corners[1];
    for (int i = 1; i < corner_count; i++) {
        if (corners[2 * i + 1] < min_y) min_y = corners[2 * i + 1];
        if (corners[2 * i + 1] > max_y) max_y = corners[2 * i + 1];
    }
    if (min_y < 0) min_y = 0;
    if (max_y > SCREEN_HEIGHT - 1) max_y = SCREEN_HEIGHT - 1;
    long crossing[MAX_CORNERS];  // 2 * floor + (1 if it has a fraction)
    for (int y = min_y; y <= max_y; y++) {
        int count = 0;
        for (int i = 0; i < corner_count; i++) {
            int j = i + 1 == corner_count ? 0 : i + 1;
            int xa = corners[2 * i], ya = corners[2 * i + 1];
            int xb = corners[2 * j], yb = corners[2 * j + 1];
            if (ya == yb) continue;
            if (ya > yb) { int t = xa; xa = xb; xb = t; t = ya; ya = yb; yb = t; }
            if (y < ya || y >= yb) continue;
            long numerator = static_cast<long>(y - ya) * (xb - xa), denominator = yb - ya;
            long whole = numerator / denominator, rest = numerator % denominator;
            if (rest < 0) whole--;  // round towards minus infinity
            crossing[count++] = 2 * (xa + whole) + (rest != 0);
        }
        for (int i = 1; i < count; i++)
            for (int k = i; k > 0 && crossing[k - 1] > crossing[k]; k--) {
                long t = crossing[k]; crossing[k] = crossing[k - 1]; crossing[k - 1] = t;
            }
        for (int i = 0; i + 1 < count; i += 2) {
            long from = (crossing[i] >> 1) + (crossing[i] & 1);  // ceiling
            long to = crossing[i + 1] >> 1;                       // floor
            if (from < 0) from = 0;
            if (to > SCREEN_WIDTH - 1) to = SCREEN_WIDTH - 1;
            if (from <= to) memset(&picture.frame.pixel[y][from], color, to - from + 1);
        }
    }
}

}  // namespace

void draw_polygon_pixels(int corner_count, const int* corners, int fill_color, int outline_color,
                         int thickness) {
    if (corner_count < 2) return;
    if (corner_count > MAX_CORNERS) corner_count = MAX_CORNERS;
    fill_polygon_interior(corner_count, corners, fill_color);
    for (int i = 0; i < corner_count; i++) {
        int j = i + 1 == corner_count ? 0 : i + 1;
        draw_line_pixels(corners[2 * i], corners[2 * i + 1], corners[2 * j], corners[2 * j + 1],
                         outline_color, thickness);
    }
}

void draw_text_pixels(int x, int y, const char* text, int color, int size) {
    if (size < 1) size = 1;
    for (; *text; text++, x += 8 * size) {
        unsigned char c = static_cast<unsigned char>(*text);
        for (int row = 0; row < 8; row++) {
            uint8_t bits = font_row(c, row);
            if (!bits) continue;
            for (int column = 0; column < 8; column++) {
                if (!(bits & (0x80 >> column))) continue;
                for (int sy = 0; sy < size; sy++)
                    for (int sx = 0; sx < size; sx++)
                        plot(x + column * size + sx, y + row * size + sy, color);
            }
        }
    }
}

void settle_frame() {
    draw_box_groups();
    if (pending_boxes) render_pending_boxes();
}

void reset_graphics() {
    forget_pending_boxes();
    memset(&picture.frame, BLACK, sizeof picture.frame);
    picture.drawing = DrawingState{WHITE, SOLID_FILL, WHITE, SOLID_LINE, NORM_WIDTH, DEFAULT_FONT, HORIZ_DIR, 1};
}

void setcolor(int color) { picture.drawing.color = color; }

void setfillstyle(int pattern, int color) {
    picture.drawing.fill_pattern = pattern;
    picture.drawing.fill_color = color;
}

void fillpoly(int corner_count, const int* corners) {
    if (!drawing_options.frame_drawing) return;
    settle_frame();
    // An empty fill paints the interior in the background colour.
    int fill = picture.drawing.fill_pattern == 0 ? BLACK : picture.drawing.fill_color;
    draw_polygon_pixels(corner_count, corners, fill, picture.drawing.color, picture.drawing.line_thickness);
}

void setlinestyle(int style, unsigned pattern, int thickness) {
    (void)pattern;  // only solid lines are drawn
    // The box groups handed over were drawn with the outline of their time.
    draw_box_groups();
    picture.drawing.line_style = style;
    picture.drawing.line_thickness = thickness == THICK_WIDTH ? THICK_WIDTH : NORM_WIDTH;
}

void line(int x1, int y1, int x2, int y2) {
    if (!drawing_options.frame_drawing) return;
    settle_frame();
    draw_line_pixels(x1, y1, x2, y2, picture.drawing.color, picture.drawing.line_thickness);
}

void settextstyle(int font, int direction, int size) {
    picture.drawing.text_font = font;
    picture.drawing.text_direction = direction;
    picture.drawing.text_size = size < 1 ? 1 : size;
}

void outtextxy(int x, int y, const char* text) {
    if (!drawing_options.frame_drawing) return;
    settle_frame();
    draw_text_pixels(x, y, text, picture.drawing.color, picture.drawing.text_size);
}

// The frame is left final for whoever looks at it after the program ends.
void closegraph() {
    settle_frame();
    backend_close();
}

void put_pixel(int x, int y, int color) {
    if (!drawing_options.frame_drawing) return;
    settle_frame();
    plot(x, y, color);
}
