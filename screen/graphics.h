// SPDX-License-Identifier: MIT
// The drawing primitives: a 640 x 480 frame of colour numbers and the
// persistent drawing state (colour, fill, line style, text style).
#pragma once
#include <cstdint>

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

enum Colour : uint8_t {
    BLACK = 0, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
    DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE
};
constexpr int SOLID_FILL = 1;
constexpr int SOLID_LINE = 0;
constexpr int NORM_WIDTH = 1;
constexpr int THICK_WIDTH = 3;
constexpr int DEFAULT_FONT = 0;
constexpr int HORIZ_DIR = 0;

// The standard 16-colour palette as 0xRRGGBB.
extern const uint32_t palette_rgb[16];

struct Frame {
    uint8_t pixel[SCREEN_HEIGHT][SCREEN_WIDTH];
};

struct DrawingState {
    int color;
    int fill_pattern;
    int fill_color;
    int line_style;
    int line_thickness;
    int text_font;
    int text_direction;
    int text_size;
};

// The screen's section: the picture and what it is drawn with. The
// primitives change it; the reports too, through them, and the kind of
// program whose texts stand there (-1 for none yet).
struct Picture {
    Frame frame;
    DrawingState drawing;
    int kind_shown;
};
extern Picture picture;

// How a run draws, set from its options. Without frame drawing every call
// only updates the drawing state, and a value box not even that (no later
// drawing can need it).
struct DrawingOptions {
    bool frame_drawing;
};
extern DrawingOptions drawing_options;
// Cleared by the tests only, to draw every value box at once (the reference
// the recorded boxes are held to). A flag of its own, which no program
// changes: a build can take it as the constant it is.
extern bool defer_box_drawing;

// What a new graphics mode starts with: a black frame and the defaults.
void reset_graphics();

void setcolor(int color);
void setfillstyle(int pattern, int color);
void fillpoly(int corner_count, const int* corners);  // x0, y0, x1, y1, ...
void setlinestyle(int style, unsigned pattern, int thickness);
void line(int x1, int y1, int x2, int y2);
void settextstyle(int font, int direction, int size);
void outtextxy(int x, int y, const char* text);
void closegraph();

// Value boxes are recorded by value_boxes.cpp and drawn only when the frame
// is needed: every other primitive settles them first, and so must whoever
// reads picture.frame (the backends before presenting, the tests). Boxes never
// overlap but for shared outline edges of one colour, so the frame ends up
// exactly as drawing every call in order would leave it.
// One bit per box slot of value_boxes.cpp.
extern uint64_t pending_boxes;
void settle_frame();
// Draws the recorded boxes and empties the record (value_boxes.cpp).
void render_pending_boxes();
// Empties the record without drawing (value_boxes.cpp).
void forget_pending_boxes();

// The pixel work of the primitives with explicit colours: no change to the
// drawing state, no settling. The recorded boxes are drawn with these.
void draw_polygon_pixels(int corner_count, const int* corners, int fill_color, int outline_color,
                         int thickness);
void draw_text_pixels(int x, int y, const char* text, int color, int size);

// Sets one pixel, clipped to the screen.
void put_pixel(int x, int y, int color);

// The 8 x 8 font: row r of character c, leftmost pixel in the top bit.
uint8_t font_row(unsigned char c, int row);
