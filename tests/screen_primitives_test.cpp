// SPDX-License-Identifier: MIT
// The drawing primitives and the font, pixel by pixel on the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "screen/graphics.h"

namespace {

// Draws boxes, lines and text with known coordinates and compares the resulting pixels and drawing
// state with values worked out by hand. The fixture gives a test a black frame with default
// drawing state, because the picture and the drawing options are globals shared between tests. Box
// drawing is deferred here, so the helpers call settle_frame before they read pixels. The font
// test at the end needs no frame and checks the glyph rows directly.
class Primitives : public testing::Test {
protected:
    void SetUp() override {
        drawing_options.frame_drawing = true;
        defer_box_drawing = true;
        reset_graphics();
    }
    void TearDown() override {
        drawing_options.frame_drawing = true;
        defer_box_drawing = true;
    }
    // Pixels are stored row first, so y is the first index. Nothing checks the range: x and y must
    // lie inside the frame.
    static int at(int x, int y) {
        settle_frame();
        return picture.frame.pixel[y][x];
    }
    static int count(int color) {
        settle_frame();
        int n = 0;
        for (auto& row : picture.frame.pixel)
            for (uint8_t p : row) n += p == color;
        return n;
    }
};

struct Point {
    int x, y, color;
};

// Settles once, then reads the points without further drawing in between. Points must lie inside
// the frame, so clipping is tested through neighbours that are still on it.
void expect_pixels(const std::vector<Point>& points) {
    settle_frame();
    for (const Point& p : points)
        EXPECT_EQ(picture.frame.pixel[p.y][p.x], p.color) << "at (" << p.x << ", " << p.y << ")";
}

TEST_F(Primitives, ResetGivesBlackFrameAndDefaults) {
    // Colour, line width and frame are changed first, so that finding the defaults afterwards is
    // the work of reset_graphics and not of the fixture.
    setcolor(RED);
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    line(0, 0, 639, 479);
    reset_graphics();
    EXPECT_EQ(count(BLACK), SCREEN_WIDTH * SCREEN_HEIGHT);
    EXPECT_EQ(picture.drawing.color, WHITE);
    EXPECT_EQ(picture.drawing.fill_pattern, SOLID_FILL);
    EXPECT_EQ(picture.drawing.line_style, SOLID_LINE);
    EXPECT_EQ(picture.drawing.line_thickness, NORM_WIDTH);
    EXPECT_EQ(picture.drawing.text_font, DEFAULT_FONT);
    EXPECT_EQ(picture.drawing.text_direction, HORIZ_DIR);
    EXPECT_EQ(picture.drawing.text_size, 1);
}

TEST_F(Primitives, PaletteIsTheStandardSixteen) {
    const uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; i++) EXPECT_EQ(palette_rgb[i], expected[i]) << i;
}

TEST_F(Primitives, FilledBoxHasOutlineOnBothEndsAndFilledInterior) {
    setfillstyle(SOLID_FILL, LIGHTCYAN);
    setcolor(BLUE);
    const int corners[8] = {10, 20, 40, 20, 40, 33, 10, 33};
    fillpoly(4, corners);
    expect_pixels({{10, 20, BLUE}, {40, 20, BLUE}, {40, 33, BLUE}, {10, 33, BLUE},  // corners
                   {25, 20, BLUE}, {25, 33, BLUE}, {10, 27, BLUE}, {40, 27, BLUE},  // edges
                   {11, 21, LIGHTCYAN}, {39, 32, LIGHTCYAN}, {25, 27, LIGHTCYAN},   // interior
                   {9, 20, BLACK}, {41, 33, BLACK}, {10, 19, BLACK}, {40, 34, BLACK}});
    // The box spans 31 columns (10 to 40) and 14 rows (20 to 33). Two full rows of 31 plus two
    // sides of 12 count the corners once: 86 pixels. The interior is 29 by 12.
    EXPECT_EQ(count(BLUE), 2 * 31 + 2 * 12);
    EXPECT_EQ(count(LIGHTCYAN), 29 * 12);
}

TEST_F(Primitives, ThickLinesAreThreePixelsWideCentredWithBothEnds) {
    setcolor(YELLOW);
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    line(100, 50, 120, 50);
    line(200, 90, 200, 60);
    // Thickness grows across the line and not along it: y = 50 becomes rows 49 to 51, while x = 99
    // and x = 121 stay black.
    expect_pixels({{100, 49, YELLOW}, {100, 51, YELLOW}, {120, 49, YELLOW}, {120, 51, YELLOW},
                   {99, 50, BLACK}, {121, 50, BLACK}, {110, 48, BLACK}, {110, 52, BLACK},
                   {199, 60, YELLOW}, {201, 90, YELLOW}, {200, 59, BLACK}, {200, 91, BLACK},
                   {198, 75, BLACK}, {202, 75, BLACK}});
    EXPECT_EQ(count(YELLOW), 21 * 3 + 31 * 3);
}

TEST_F(Primitives, ThinLinesIncludeBothEndsAndDoNotDependOnDirection) {
    setcolor(WHITE);
    line(0, 0, 10, 4);
    // The copy has to be taken before reset_graphics blacks out the frame.
    Frame forward = picture.frame;
    reset_graphics();
    setcolor(WHITE);
    line(10, 4, 0, 0);
    EXPECT_EQ(memcmp(&forward, &picture.frame, sizeof forward), 0);
    // One pixel per column of a mostly horizontal line, both ends set.
    EXPECT_EQ(count(WHITE), 11);
    expect_pixels({{0, 0, WHITE}, {10, 4, WHITE}, {5, 2, WHITE}});
    reset_graphics();
    setcolor(WHITE);
    line(30, 30, 25, 25);  // an arrow stroke: a clean diagonal
    for (int k = 0; k <= 5; k++) EXPECT_EQ(at(25 + k, 25 + k), WHITE);
    // Together with the loop, a count of six shows that no pixel off the diagonal was set.
    EXPECT_EQ(count(WHITE), 6);
}

TEST_F(Primitives, EightCornerPolygonKeepsItsNotchOpen) {
    // The numbers are x, y pairs. The notch narrows from x = 466 to 501 at y = 350 down to 476 to
    // 491 at y = 380, so halfway, at y = 365, its sides are at 471 and 496.
    const int alu[16] = {431, 350, 466, 350, 476, 380, 491, 380, 501, 350, 536, 350, 521, 400, 446, 400};
    setfillstyle(SOLID_FILL, LIGHTCYAN);
    setcolor(BLUE);
    fillpoly(8, alu);
    expect_pixels({
        {431, 350, BLUE}, {466, 350, BLUE}, {476, 380, BLUE}, {491, 380, BLUE},  // corners
        {501, 350, BLUE}, {536, 350, BLUE}, {521, 400, BLUE}, {446, 400, BLUE},
        {483, 380, BLUE}, {483, 400, BLUE}, {471, 365, BLUE}, {496, 365, BLUE},  // edges
        {483, 351, BLACK}, {483, 379, BLACK}, {472, 360, BLACK},                  // the notch
        {483, 381, LIGHTCYAN}, {440, 360, LIGHTCYAN}, {530, 355, LIGHTCYAN}, {483, 399, LIGHTCYAN},
        {430, 350, BLACK}, {445, 400, BLACK}, {483, 401, BLACK}, {537, 350, BLACK}});
}

TEST_F(Primitives, TextSetsOnlyTheGlyphPixels) {
    setfillstyle(SOLID_FILL, MAGENTA);
    // Outline and fill share a colour, so the background under the text is uniform.
    setcolor(MAGENTA);
    const int back[8] = {0, 0, 40, 0, 40, 20, 0, 20};
    fillpoly(4, back);
    setcolor(LIGHTRED);
    outtextxy(5, 6, "F6-q");
    settle_frame();
    const char* text = "F6-q";
    int ink = 0;
    for (int i = 0; i < 4; i++)
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                // The top bit of a font row is its leftmost column.
                bool set = font_row(static_cast<unsigned char>(text[i]), r) & (0x80 >> c);
                ink += set;
                // The four 8 by 8 cells cover x 5 to 36 and y 6 to 13, all within the magenta box.
                // ASSERT stops at the first wrong pixel instead of reporting up to 256.
                ASSERT_EQ(picture.frame.pixel[6 + r][5 + 8 * i + c], set ? LIGHTRED : MAGENTA)
                    << text[i] << " row " << r << " column " << c;
            }
    // An equal total shows that no ink landed outside the four cells.
    EXPECT_EQ(count(LIGHTRED), ink);
    // Drawing it again in colour 0 removes it.
    setcolor(BLACK);
    outtextxy(5, 6, "F6-q");
    EXPECT_EQ(count(LIGHTRED), 0);
}

TEST_F(Primitives, DrawingIsClippedAtTheScreenEdges) {
    setcolor(WHITE);
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    line(-20, 0, 700, 0);
    line(639, -5, 639, 500);
    outtextxy(636, 476, "WW");
    outtextxy(-4, -4, "MM");
    put_pixel(-1, 10, WHITE);
    put_pixel(640, 10, WHITE);
    // The thick line on y = 0 loses row -1 and keeps rows 0 and 1. The one on x = 639 keeps
    // columns 638 and 639. Point (0, 2) falls in the first M, at row 6, column 4, where the glyph
    // is blank.
    expect_pixels({{0, 0, WHITE}, {639, 1, WHITE}, {638, 479, WHITE}, {0, 2, BLACK}});
}

TEST_F(Primitives, WithoutFrameDrawingOnlyTheStateChanges) {
    drawing_options.frame_drawing = false;
    setcolor(LIGHTRED);
    setfillstyle(SOLID_FILL, GREEN);
    setlinestyle(SOLID_LINE, 1, THICK_WIDTH);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    const int corners[8] = {10, 10, 50, 10, 50, 30, 10, 30};
    fillpoly(4, corners);
    line(0, 100, 600, 100);
    outtextxy(100, 200, "MIC1");
    put_pixel(5, 5, WHITE);
    drawing_options.frame_drawing = true;
    // Drawing is on again when count settles the frame, so a box that had merely been held back
    // would show up here.
    EXPECT_EQ(count(BLACK), SCREEN_WIDTH * SCREEN_HEIGHT);
    EXPECT_EQ(picture.drawing.color, LIGHTRED);
    EXPECT_EQ(picture.drawing.fill_color, GREEN);
    EXPECT_EQ(picture.drawing.line_thickness, THICK_WIDTH);
}

// Every printable character has a glyph of its own; glyphs leave the bottom
// row to the descenders and their two right columns blank, so that text at
// scale 1 never runs together.
TEST(Font, PrintableCharactersHaveDistinctSeparatedGlyphs) {
    std::set<std::string> seen;
    const std::string descenders = ",_gjpqy";
    // Space (32) is left out because its glyph is blank; the loop near the end checks that.
    for (int c = 33; c <= 126; c++) {
        char name = static_cast<char>(c);
        std::string glyph;
        for (int r = 0; r < 8; r++) {
            uint8_t bits = font_row(static_cast<unsigned char>(c), r);
            // The eight row bytes form the key for the set. Zero bytes are kept, since std::string
            // goes by length.
            glyph += static_cast<char>(bits);
            if (c != '_') {
                EXPECT_EQ(bits & 0x03, 0) << name << " row " << r;
            }
        }
        EXPECT_NE(glyph, std::string(8, '\0')) << "blank glyph for " << name;
        EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << name << " repeats";
        if (descenders.find(name) == std::string::npos) {
            EXPECT_EQ(glyph[7], 0) << name;
        }
    }
    EXPECT_EQ(font_row('-', 3), 0x7C);  // the dash of the key help: five pixels wide
    for (int r = 0; r < 8; r++)
        for (int c : {32, 0, 31, 127, 200}) EXPECT_EQ(font_row(static_cast<unsigned char>(c), r), 0) << c;
    // Rows outside 0 to 7 read as blank.
    EXPECT_EQ(font_row('A', -1), 0);
    EXPECT_EQ(font_row('A', 8), 0);
}

}  // namespace
