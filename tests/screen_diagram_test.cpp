// SPDX-License-Identifier: MIT
// The datapath picture and the value boxes, checked on the frame against the
// places and sizes of the layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "screen/diagram.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"
#include "screen/value_boxes.h"
#include "tests/test_support.h"

namespace {

// The frame is indexed row first, so x and y swap places here. Nothing is settled or
// range-checked: a caller must have run settle_frame() since the last drawing, or recorded boxes
// are missing from what it reads.
int at(int x, int y) { return picture.frame.pixel[y][x]; }

// "" when the text stands at (x, y): glyph pixels in ink, the rest of its
// cells in paper; else the first pixel that differs.
std::string text_mismatch(int x, int y, const std::string& text, int ink, int paper) {
    // Boxes may still be only recorded at this point, so they have to reach the frame before its
    // pixels are read.
    settle_frame();
    for (size_t i = 0; i < text.size(); i++)
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                // Bit 0x80 is the leftmost column of a glyph row, so c = 0 tests 0x80 and c = 7
                // tests 0x01. The cast keeps a character above 127 from becoming a negative index.
                bool set = font_row(static_cast<unsigned char>(text[i]), r) & (0x80 >> c);
                // Each character fills a cell 8 pixels wide with no space between: for x = 32,
                // column 3 of the second character is 32 + 8 + 3 = 43.
                int px = x + 8 * static_cast<int>(i) + c, py = y + r;
                if (at(px, py) != (set ? ink : paper))
                    return "'" + text + "' differs at (" + std::to_string(px) + ", " + std::to_string(py) + ")";
            }
    // An empty text also ends here, with no pixel looked at.
    return "";
}

// The space flag in the format puts a blank where a minus sign would stand, so 5 gives " 5" and -5
// gives "-5" and the digits begin in the same cell. The longest 32-bit int takes 11 characters and
// the ending NUL, which fits in 16.
std::string value_text(int value) {
    char text[16];
    snprintf(text, sizeof text, "% d", value);
    return text;
}

// The width is the distance from the left edge to the right edge, not a count of pixels: x 395
// with width 71 has its right edge at 466. The height is not kept, as expect_box takes 13 for
// every box.
struct BoxCase {
    const char* name;
    int x, y, width;
};

// The ALU is not listed, because its outline is no rectangle and expect_box could not check it;
// AluShapeHasItsOutlineNotchAndValue does that.
const BoxCase FIXED_BOXES[] = {
    {"A latch", 395, 210, 71}, {"B latch", 501, 210, 71}, {"AMux", 395, 315, 71},
    {"shifter", 448, 430, 71}, {"MAR", 161, 267, 71},     {"MBR", 161, 293, 71},
    {"N flag", 551, 357, 50},  {"Z flag", 551, 382, 50},  {"subcycle", 563, 66, 50},
    {"MPC", 563, 105, 50},
};

// Also used below as a plain point for pixels that have nothing to do with arrows.
struct Tip {
    int x, y;
};

// Every arrow tip, then the ends of its two strokes.
const Tip ARROW_TIPS[] = {{448, 210}, {518, 210}, {448, 315}, {448, 350}, {518, 350},
                          {483, 430}, {412, 315}, {221, 306}, {551, 363}, {551, 388},
                          {161, 299}, {291, 105}, {232, 273}, {92, 273},  {92, 299}};

// Matches the one tip pixel only. expect_box uses it to pass over edge pixels that an arrow has
// painted LIGHTCYAN; the arrow's strokes lie outside the box and need no exception.
bool is_arrow_tip(int x, int y) {
    for (Tip tip : ARROW_TIPS)
        if (tip.x == x && tip.y == y) return true;
    return false;
}

// Holds the words and registers that draw_screen() shows. googletest builds a new fixture for each
// test, so these arrays start at zero, but the picture, the machine and the drawing switches are
// globals that outlive a test and must be set again in SetUp.
class Diagram : public testing::Test {
protected:
    Word memory[MEMORY_WORDS] = {};
    Word registers[REGISTER_COUNT] = {};

    void SetUp() override {
        drawing_options.frame_drawing = true;
        // With this on, a box drawing may only be recorded, which is why the tests call
        // settle_frame() before they look at the frame.
        defer_box_drawing = true;
        machine.store.microprogram_only = 0;
        reset_graphics();
        for (int a = FIRST_DATA_WORD; a <= LAST_DATA_WORD; a++)
            memory[a] = static_cast<Word>(1571 * (a - 20) - 16000);
        // The formula gives each data word its own value, from -9716 at word 24 to 15420 at word
        // 40, so a box that shows its neighbour's word fails. These four replace it for words 20
        // to 23 with the two ends of the 16-bit range, a short negative number and zero, so the
        // assignments must follow the loop.
        memory[20] = -32768;
        memory[21] = 32767;
        memory[22] = -1;
        memory[23] = 0;
        // Runs from -9999 for register 0 to 21696 for register 15, all different and all within 16
        // bits.
        for (int r = 0; r < REGISTER_COUNT; r++) registers[r] = static_cast<Word>(r * 2113 - 9999);
    }
    // Puts back the two globals that tests here change, for the sake of tests in the same process
    // that do not use this fixture and so never run its SetUp.
    void TearDown() override {
        defer_box_drawing = true;
        machine.store.microprogram_only = 0;
    }
    void draw() {
        draw_screen(memory, registers);
        settle_frame();
    }

    // The outline, interior and text of a box at rest.
    static void expect_box(const char* name, int x, int y, int width, int value) {
        SCOPED_TRACE(std::string(name) + " box");
        settle_frame();
        // The outline, but where an arrow's tip lies on it.
        for (int k = 0; k <= 13; k++)
            for (int px : {x, x + width})
                if (!is_arrow_tip(px, y + k)) {
                    EXPECT_EQ(at(px, y + k), BLUE) << "(" << px << ", " << y + k << ")";
                }
        for (int px = x; px <= x + width; px++)
            for (int py : {y, y + 13})
                if (!is_arrow_tip(px, py)) {
                    EXPECT_EQ(at(px, py), BLUE) << "(" << px << ", " << py << ")";
                }
        // The fill must not leak past the side edges. Two rows below the top is clear of the lines
        // that meet a box: the bus reaches register 2 at (363, 66), while its probe is at (363,
        // 68). The colour is not fixed to BLACK, only barred from being the fill.
        EXPECT_NE(at(x - 1, y + 2), LIGHTCYAN);
        EXPECT_NE(at(x + width + 1, y + 2), LIGHTCYAN);
        std::string text = value_text(value);
        EXPECT_EQ(text_mismatch(x + 11, y + 4, text, NORMAL, LIGHTCYAN), "");
        // The last column of the text cells: the text starts at x + 11 and each character takes 8.
        // For x = 21 and "-32768" the cells cover 32 to 79, well inside the right edge at 92.
        int text_right = x + 10 + 8 * static_cast<int>(text.size());
        for (int py = y + 1; py < y + 13; py++)
            for (int px = x + 1; px < x + width; px++) {
                // The 8 glyph rows, y + 4 to y + 11, were compared by text_mismatch just above, so
                // the fill check leaves them out.
                bool in_text = py >= y + 4 && py <= y + 11 && px >= x + 11 && px <= text_right;
                if (!in_text) {
                    // Stops at the first wrong pixel, or a bad fill would report hundreds. A fatal
                    // failure in a helper returns from the helper only, so the remaining boxes are
                    // still checked.
                    ASSERT_EQ(at(px, py), LIGHTCYAN) << "interior (" << px << ", " << py << ")";
                }
            }
    }
};

TEST_F(Diagram, EveryBoxStandsInPlaceWithItsStartingValue) {
    draw();
    for (int a = FIRST_DATA_WORD; a <= LAST_DATA_WORD; a++)
        expect_box(("memory " + std::to_string(a)).c_str(), 21, 13 * (a - 20) + 40, 71, memory[a]);
    for (int r = 0; r < REGISTER_COUNT; r++)
        expect_box(("register " + std::to_string(r)).c_str(), 291, 13 * r + 40, 71, registers[r]);
    // The Z flag is the one fixed box that starts at 1; the others start at 0.
    for (const BoxCase& box : FIXED_BOXES)
        expect_box(box.name, box.x, box.y, box.width, std::string(box.name) == "Z flag" ? 1 : 0);
    // The special values of the format.
    EXPECT_EQ(value_text(memory[20]), "-32768");
    // The boxes were compared with value_text() itself, so a wrong format there could agree with a
    // wrong format on the screen. Literal strings pin it down.
    EXPECT_EQ(value_text(memory[21]), " 32767");
    EXPECT_EQ(value_text(memory[22]), "-1");
    EXPECT_EQ(value_text(memory[23]), " 0");
}

TEST_F(Diagram, ColumnBoxesShareTheirEdges) {
    draw();
    // A column's boxes are 13 high and 13 apart, so the bottom edge of one is the top edge of the
    // next. 21 memory boxes therefore have 22 edges, the last at 40 + 13 * 21 = 313, and 16
    // registers have 17, the last at 248.
    for (int k = 0; k <= 21; k++)
        for (int x = 21; x <= 92; x++) ASSERT_EQ(at(x, 40 + 13 * k), BLUE) << "memory row " << k << " x " << x;
    for (int k = 0; k <= 16; k++)
        for (int x = 291; x <= 362; x++) {
            if (x == 291 && k == 5) continue;  // the tip of the C bus arrow
            ASSERT_EQ(at(x, 40 + 13 * k), BLUE) << "register row " << k << " x " << x;
        }
    // The first row under each column's last edge, which a box one pixel too tall would paint.
    EXPECT_EQ(at(21, 314), BLACK);
    EXPECT_EQ(at(291, 249), BLACK);
}

TEST_F(Diagram, AluShapeHasItsOutlineNotchAndValue) {
    draw();
    // Corners first, then points along the edges. The sloping ones are worked out from the
    // corners: the left side runs from (431, 350) to (446, 400), so at y 375 it is near x 438. On
    // the top edge 440 and 528 are used because arrow tips cover 448 and 518.
    const Tip outline[] = {{431, 350}, {466, 350}, {476, 380}, {491, 380}, {501, 350}, {536, 350},
                           {521, 400}, {446, 400}, {483, 380}, {471, 365}, {496, 365}, {440, 350},
                           {528, 350}, {483, 400}, {438, 375}, {528, 376}};
    for (Tip p : outline) EXPECT_EQ(at(p.x, p.y), BLUE) << "(" << p.x << ", " << p.y << ")";
    // Inside the notch, which must stay unfilled, and one pixel to the left of two outer corners.
    // At y 362 the notch's left side is at x 470, so 472 is just inside it.
    for (Tip p : {Tip{483, 351}, Tip{483, 379}, Tip{472, 362}, Tip{430, 350}, Tip{445, 400}})
        EXPECT_EQ(at(p.x, p.y), BLACK) << "(" << p.x << ", " << p.y << ")";
    for (Tip p : {Tip{483, 381}, Tip{440, 360}, Tip{530, 355}, Tip{483, 398}})
        EXPECT_EQ(at(p.x, p.y), LIGHTCYAN) << "(" << p.x << ", " << p.y << ")";
    EXPECT_EQ(text_mismatch(459, 387, " 0", NORMAL, LIGHTCYAN), "");
}

TEST_F(Diagram, ThickLinesLeaveTheirGapsAndStopShortOfTheBoxes) {
    draw();
    // Lines 8/9 and 12/13 open from x 443 to 453 where the A bus passes.
    for (int y : {144, 273}) {
        // The bus keeps its three columns, 447 to 449, with four black ones on either side. The dy
        // loop covers the full thickness of the interrupted line, so a gap cut through its centre
        // row alone would fail.
        for (int x = 443; x <= 453; x++)
            for (int dy = -1; dy <= 1; dy++)
                EXPECT_EQ(at(x, y + dy), (x >= 447 && x <= 449) ? LIGHTCYAN : BLACK) << x << ", " << y + dy;
        EXPECT_EQ(at(442, y), LIGHTCYAN);
        EXPECT_EQ(at(454, y), LIGHTCYAN);
    }
    // The C bus at x 251 opens around the address line and the data line.
    for (int line_y : {273, 299}) {
        // The same opening turned on its side: the crossing line keeps three rows and four black
        // rows lie above and below it.
        for (int y = line_y - 5; y <= line_y + 5; y++)
            for (int x = 250; x <= 252; x++)
                EXPECT_EQ(at(x, y), (y >= line_y - 1 && y <= line_y + 1) ? LIGHTCYAN : BLACK) << x << ", " << y;
        EXPECT_EQ(at(251, line_y - 6), LIGHTCYAN);
        EXPECT_EQ(at(251, line_y + 6), LIGHTCYAN);
    }
    // Three pixels wide, centred.
    for (Tip p : {Tip{447, 100}, Tip{449, 100}, Tip{518, 300}, Tip{300, 465}, Tip{300, 466}, Tip{221, 400}})
        EXPECT_EQ(at(p.x, p.y), LIGHTCYAN) << p.x << ", " << p.y;
    for (Tip p : {Tip{446, 100}, Tip{450, 100}, Tip{300, 467}, Tip{219, 400}})
        EXPECT_EQ(at(p.x, p.y), BLACK) << p.x << ", " << p.y;
    // One pixel short of the box met: the A bus ends at 209 above the A latch.
    EXPECT_EQ(at(447, 209), LIGHTCYAN);
    // Column 447 is read rather than the bus's centre, since the arrow tip at (448, 210) covers
    // the edge there.
    EXPECT_EQ(at(447, 210), BLUE);
    // The registers' right edge is 291 + 71 = 362, so the bus may come no nearer than 363.
    EXPECT_EQ(at(363, 66), LIGHTCYAN);
    EXPECT_EQ(at(362, 66), BLUE);
    // The thin lines to the flags are one pixel wide.
    EXPECT_EQ(at(540, 363), LIGHTCYAN);
    EXPECT_EQ(at(540, 362), BLACK);
    EXPECT_EQ(at(540, 388), LIGHTCYAN);
    EXPECT_EQ(at(540, 389), BLACK);
}

TEST_F(Diagram, ArrowTipsLieOnTheBoxEdges) {
    draw();
    for (Tip tip : ARROW_TIPS) EXPECT_EQ(at(tip.x, tip.y), LIGHTCYAN) << "tip " << tip.x << ", " << tip.y;
    // Strokes of 5 by 5 from the tip: down, up, right and left.
    for (Tip p : {Tip{443, 205}, Tip{453, 205}, Tip{216, 311}, Tip{226, 311}, Tip{546, 358}, Tip{546, 368},
                  Tip{237, 268}, Tip{237, 278}})
        EXPECT_EQ(at(p.x, p.y), LIGHTCYAN) << p.x << ", " << p.y;
    // A box drawn again covers the tip on its edge, as it would in order.
    show_a_latch(HIGHLIGHT, 5);
    // The tip at (291, 105) lies on the top left corner of register 5, whose box starts at y 13 *
    // 5 + 40 = 105.
    show_register(NORMAL, registers[5], 5);
    settle_frame();
    EXPECT_EQ(at(448, 210), BLUE);
    EXPECT_EQ(at(291, 105), BLUE);
    // The stroke's end is five rows above the latch, outside what redrawing the box touches, so it
    // stays.
    EXPECT_EQ(at(443, 205), LIGHTCYAN);
}

TEST_F(Diagram, LabelsRowNumbersAndKeyHelp) {
    struct Label {
        const char* text;
        int x, y;
    };
    const Label labels[] = {
        {"MIC1 SIMULATOR", 121, 44}, {"Version 1.1", 121, 70}, {"Registers", 291, 30}, {"Memory", 21, 30},
        {"A Bus", 432, 30},          {"B Bus", 502, 30},       {"Subcycle", 563, 56},  {"MPC", 563, 95},
        {"N Flag", 551, 347},        {"Z Flag", 551, 399},     {"A", 395, 200},        {"B", 528, 200},
        {"Latch", 395, 226},         {"Latch", 528, 226},      {"AMux", 395, 331},     {"ALU", 411, 382},
        {"Shifter", 527, 434},       {"C Bus", 261, 401},      {"MBR", 186, 309},      {"MAR", 186, 257},
        {"address", 103, 257},       {"data", 111, 309},       {"F1 - next subcycle", 3, 356},
        {"F2 - next cycle", 3, 374}, {"F3 - quit", 3, 392},    {"F4 - run to end", 3, 410},
        {"F5 - restart", 3, 428},    {"F6 - next Mac1 instruction", 3, 446},
    };
    draw();
    for (const Label& label : labels)
        EXPECT_EQ(text_mismatch(label.x, label.y, label.text, LIGHTCYAN, BLACK), "");
    // Row numbers stand 4 pixels below the top of their box, level with the value inside it.
    for (int r = 0; r < REGISTER_COUNT; r++)
        EXPECT_EQ(text_mismatch(273, 13 * r + 44, std::to_string(r), LIGHTCYAN, BLACK), "");
    for (int a = FIRST_DATA_WORD; a <= LAST_DATA_WORD; a++)
        EXPECT_EQ(text_mismatch(3, 13 * (a - 20) + 44, std::to_string(a), LIGHTCYAN, BLACK), "");
    // What draw_screen leaves for the texts and boxes drawn after it.
    EXPECT_EQ(picture.drawing.color, LIGHTCYAN);
    EXPECT_EQ(picture.drawing.fill_pattern, SOLID_FILL);
    EXPECT_EQ(picture.drawing.fill_color, LIGHTCYAN);
    EXPECT_EQ(picture.drawing.line_thickness, NORM_WIDTH);
    EXPECT_EQ(picture.drawing.text_size, 1);
    EXPECT_EQ(picture.drawing.text_direction, HORIZ_DIR);

    // Without a Mac-1 program the key help stops at F5.
    reset_graphics();
    // The picture was reset first because the F6 line drawn above would otherwise still be in the
    // frame.
    machine.store.microprogram_only = 1;
    draw();
    EXPECT_EQ(text_mismatch(3, 428, "F5 - restart", LIGHTCYAN, BLACK), "");
    // 26 blanks are as long as "F6 - next Mac1 instruction", so every pixel the line could have
    // set must be BLACK.
    EXPECT_EQ(text_mismatch(3, 446, std::string(26, ' '), LIGHTCYAN, BLACK), "");
}

TEST_F(Diagram, RestartRedrawsTheSamePixels) {
    draw();
    // A copy, since the calls below change the frame. They draw values without touching the
    // fixture's arrays, so the second draw() must bring the old ones back: word 30 shows 77 for a
    // while, then -290 again. It must also restore arrow tips that the redrawn boxes covered.
    Frame first = picture.frame;
    show_subcycle(HIGHLIGHT, 4);
    show_mbr(HIGHLIGHT, -32768);
    show_alu_output(HIGHLIGHT, 12345);
    show_memory_word(HIGHLIGHT, 77, 30);
    draw();
    EXPECT_EQ(memcmp(&first, &picture.frame, sizeof first), 0);
}

// A restart whose program changed kind: the old kind text and the F6 line
// go first, so the picture is that of a first start of the new kind.
TEST_F(Diagram, ChangeOfProgramKindErasesTheOldTexts) {
    struct Case {
        uint8_t before, after;
    };
    // The pairs where the kind stays the same check that erasing and drawing again does no harm
    // when nothing changed.
    for (Case c : {Case{0, 1}, Case{1, 0}, Case{0, 0}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        // Stands for one start of the program: the picture, then the two lines of text that name
        // the kind, which draw_screen() does not write.
        auto start = [&](uint8_t kind) {
            machine.store.microprogram_only = kind;
            draw_screen(memory, registers);
            outtextxy(121, 96, kind ? "A Mic1 program" : "A Mac1 program");
            outtextxy(121, 109, "is present");
            settle_frame();
        };
        reset_graphics();
        start(c.after);
        Frame fresh = picture.frame;
        reset_graphics();
        start(c.before);
        // The store already holds the new kind when the old texts are erased, so the old kind has
        // to be passed as an argument.
        machine.store.microprogram_only = c.after;
        erase_program_kind_texts(c.before);
        start(c.after);
        EXPECT_EQ(memcmp(&fresh, &picture.frame, sizeof fresh), 0);
    }
}

TEST(OpenScreen, FailureEndsWithTheWindowSystemsText) {
    // The empty program file would be an error too, yet only the graphics message is expected:
    // opening the screen has to fail before the reader reports anything. The setting is global, so
    // it is cleared straight after the run or later runs would fail to open as well.
    script_open_error = "No display here";
    RunResult run = run_mic1("", "F3");
    script_open_error = nullptr;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "\a");
    EXPECT_EQ(run.err, "Graphics error: No display here\n");
}

// Shares the fixture's data and setup; the separate name only groups these tests in their own
// suite.
class ValueBoxes : public Diagram {};

TEST_F(ValueBoxes, ShorterTextLeavesNoTrace) {
    // Redrawn boxes cover the arrow tips on their edges: the reference is
    // the short texts drawn once, the test draws the long ones first.
    auto short_texts = [&] {
        show_register(NORMAL, 5, 3);
        show_n_flag(NORMAL, 0);
        show_alu_output(NORMAL, 0);
        show_memory_word(NORMAL, -1, 27);
    };
    draw();
    short_texts();
    settle_frame();
    Frame reference = picture.frame;
    draw();
    show_register(HIGHLIGHT, -32768, 3);
    show_n_flag(HIGHLIGHT, 999);
    show_alu_output(HIGHLIGHT, -32768);
    show_memory_word(NORMAL, 32767, 27);
    settle_frame();
    // Shows that the long texts really reached the frame. Without this the last comparison would
    // also hold if the boxes had drawn nothing.
    EXPECT_NE(memcmp(&reference, &picture.frame, sizeof reference), 0);
    short_texts();
    settle_frame();
    EXPECT_EQ(memcmp(&reference, &picture.frame, sizeof reference), 0);
}

TEST_F(ValueBoxes, HighlightDiffersFromNormalOnlyInTheTextPixels) {
    // One shape for boxes with and without an index. The lambdas capture nothing, so they convert
    // to plain function pointers; register 15 and word 40, the last box of each column, are fixed
    // inside them.
    struct Show {
        const char* name;
        void (*show)(int color, int value);
        int value;
    };
    const Show shows[] = {
        {"ALU", show_alu_output, -32768}, {"MPC", show_mpc, 255},  {"MAR", show_mar, 4095},
        {"register", [](int color, int value) { show_register(color, value, 15); }, -1},
        {"memory", [](int color, int value) { show_memory_word(color, value, 40); }, 32767},
    };
    for (const Show& s : shows) {
        SCOPED_TRACE(s.name);
        reset_graphics();
        draw();
        // Draws the box once in NORMAL before the reference is taken. It covers any arrow tip on
        // its edge, such as MAR's at (232, 273); otherwise that pixel would change too and fail
        // the check that only text pixels do.
        s.show(NORMAL, s.value);
        settle_frame();
        Frame normal = picture.frame;
        s.show(HIGHLIGHT, s.value);
        settle_frame();
        EXPECT_EQ(picture.drawing.color, HIGHLIGHT);
        int changed = 0;
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++)
                if (normal.pixel[y][x] != picture.frame.pixel[y][x]) {
                    ASSERT_EQ(normal.pixel[y][x], NORMAL);
                    ASSERT_EQ(picture.frame.pixel[y][x], HIGHLIGHT);
                    changed++;
                }
        // Rules out a pass in which no pixel changed at all.
        EXPECT_GT(changed, 10);
        s.show(HIGHLIGHT, s.value);
        settle_frame();
        Frame again = picture.frame;
        // Going back to NORMAL and then to HIGHLIGHT must give the same frame, so nothing of the
        // earlier colour remains.
        s.show(NORMAL, s.value);
        s.show(HIGHLIGHT, s.value);
        settle_frame();
        EXPECT_EQ(memcmp(&again, &picture.frame, sizeof again), 0);
    }
}

TEST_F(ValueBoxes, BoxDrawingLeavesTheTextColourCurrent) {
    for (bool deferred : {true, false}) {
        defer_box_drawing = deferred;
        // Colour, fill and text size are set to values a box does not use, so the checks below
        // hold only if the drawing sets them itself. No settle_frame() comes between: the state
        // has to be right at the call, even when the box is merely recorded.
        setcolor(WHITE);
        setfillstyle(0, RED);
        settextstyle(DEFAULT_FONT, HORIZ_DIR, 3);
        show_shifter(HIGHLIGHT, 7);
        EXPECT_EQ(picture.drawing.color, HIGHLIGHT);
        EXPECT_EQ(picture.drawing.fill_pattern, SOLID_FILL);
        EXPECT_EQ(picture.drawing.fill_color, LIGHTCYAN);
        EXPECT_EQ(picture.drawing.text_size, 1);
        draw_value_box(100, 420, 71, NORMAL, 3);
        EXPECT_EQ(picture.drawing.color, NORMAL);
    }
}

// A memory word outside 20..40 has no box: the frame keeps its picture, and
// the drawing state is left as a box drawing leaves it.
TEST_F(ValueBoxes, WordOutsideTheDataAreaDrawsNothing) {
    draw();
    Frame reference = picture.frame;
    // 19 and 41 are the nearest words on either side of the data area; the others are far off or
    // negative.
    for (int address : {0, 19, 41, 4095, -1}) {
        // Set again for each address, so that a colour left by the pass before cannot satisfy the
        // check.
        setcolor(WHITE);
        show_memory_word(HIGHLIGHT, 1234, address);
        EXPECT_EQ(picture.drawing.color, HIGHLIGHT) << address;
    }
    settle_frame();
    EXPECT_EQ(memcmp(&reference, &picture.frame, sizeof reference), 0);
}

TEST_F(ValueBoxes, ResetForgetsRecordedBoxes) {
    show_mar(HIGHLIGHT, 99);
    show_alu_output(NORMAL, 1);
    reset_graphics();
    // A box that outlived the reset would be painted into the blank frame here.
    settle_frame();
    for (auto& row : picture.frame.pixel)
        for (uint8_t p : row) ASSERT_EQ(p, BLACK);
}

// The recorded drawing against drawing every call at once, over random runs
// of box drawings (one by one and in the reports' groups) mixed with the
// other primitives: the same frame at every settling point, the same drawing
// state after every call.
TEST_F(ValueBoxes, RecordedBoxesGiveTheFrameOfDrawingInOrder) {
    struct Op {
        int kind, a, b, c;
    };
    // The fixed seed makes a failing round come back on the next run. The distributions' results
    // may differ between standard libraries, so round numbers compare only within one.
    std::mt19937 random(20240601);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 40; round++) {
        std::vector<Op> ops;
        int length = pick(20, 400);
        for (int i = 0; i < length; i++) {
            // One value in four comes from the whole 16-bit range, the rest from -150 to 1500, so
            // long and short texts follow each other in the same box.
            int value = pick(0, 3) == 0 ? pick(-32768, 32767) : pick(-150, 1500);
            // About one colour in six is any of the 16; the rest are the two the boxes normally
            // use.
            int color = pick(0, 5) == 0 ? pick(0, 15) : (pick(0, 1) ? HIGHLIGHT : NORMAL);
            ops.push_back({pick(0, 26), value, color, pick(0, 1000)});
        }
        // Plays the same list of calls in one of the two modes from a reset picture, keeping a
        // frame at each settling point and the drawing state after each call. The calls are drawn
        // beforehand, so both modes see the same ones.
        auto run = [&](bool deferred, std::vector<Frame>& frames, std::vector<DrawingState>& states) {
            defer_box_drawing = deferred;
            reset_graphics();
            // Odd rounds start from the full picture, even ones from a blank frame.
            if (round % 2) draw_screen(memory, registers);
            for (const Op& op : ops) {
                int v = op.a, color = op.b;
                switch (op.kind) {
                    // Gives addresses 18 to 42, so two on each side of the data area have no box.
                    case 0: show_memory_word(color, v, 18 + op.c % 25); break;
                    case 1: show_register(color, v, op.c % 16); break;
                    case 2: show_alu_output(color, v); break;
                    case 3: show_amux(color, v); break;
                    case 4: show_a_latch(color, v); break;
                    case 5: show_b_latch(color, v); break;
                    case 6: show_n_flag(color, v); break;
                    case 7: show_z_flag(color, v); break;
                    case 8: show_shifter(color, v); break;
                    case 9: show_mar(color, v); break;
                    case 10: show_mbr(color, v); break;
                    case 11: show_subcycle(color, v); break;
                    case 12: show_mpc(color, v); break;
                    // Any position will do, over other boxes or lines. With x up to 599 the right
                    // edge can reach 670, past the last column used by the other calls.
                    case 13: draw_value_box(op.c % 600, op.c % 460, 71, color, v); break;
                    case 14: setcolor(color); break;
                    case 15:
                        setlinestyle(SOLID_LINE, 1, op.c % 2 ? THICK_WIDTH : NORM_WIDTH);
                        break;
                    // The mask turns negative values into rows too: -1 becomes 511. Rows 480 to
                    // 511 lie beyond those the other calls use.
                    case 16: line(op.c % 640, v & 511, (op.c * 7) % 640, (op.c * 3) % 480); break;
                    case 17: outtextxy(op.c % 640, op.c % 480, "-32768 Mac1"); break;
                    case 18: put_pixel(op.c % 640, (op.c * 13) % 480, color); break;
                    case 19: draw_datapath_lines(); break;
                    case 20: erase_program_kind_texts(op.c % 2); break;
                    case 23: show_subcycle_box(color, v); break;
                    case 24: show_latch_boxes(color, v, op.c - 500); break;
                    case 25: show_alu_boxes(color, v, op.c - 500, -v); break;
                    case 26: show_flag_boxes(color, v & 1, op.c & 1, op.c % 256); break;
                    // Two of the 27 kinds settle, so runs of recorded calls between settling
                    // points vary in length and are usually more than a few calls long.
                    case 21:
                    case 22:
                        settle_frame();
                        frames.push_back(picture.frame);
                        break;
                }
                states.push_back(picture.drawing);
            }
            // Calls after the last settling point are compared too, and each round has at least
            // one frame.
            settle_frame();
            frames.push_back(picture.frame);
        };
        std::vector<Frame> deferred_frames, direct_frames;
        std::vector<DrawingState> deferred_states, direct_states;
        run(true, deferred_frames, deferred_states);
        run(false, direct_frames, direct_states);
        // Both lists come from the same calls; equal sizes make the shared index below valid.
        ASSERT_EQ(deferred_frames.size(), direct_frames.size());
        for (size_t i = 0; i < direct_frames.size(); i++)
            ASSERT_EQ(memcmp(&deferred_frames[i], &direct_frames[i], sizeof(Frame)), 0)
                << "round " << round << ", settling point " << i;
        for (size_t i = 0; i < direct_states.size(); i++)
            ASSERT_EQ(memcmp(&deferred_states[i], &direct_states[i], sizeof(DrawingState)), 0)
                << "round " << round << ", call " << i;
    }
}

}  // namespace
