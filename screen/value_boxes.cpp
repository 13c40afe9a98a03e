// SPDX-License-Identifier: MIT
// The value boxes. A box of the diagram is only recorded when it is drawn
// (its text colour and value) and painted when the frame is needed: a free
// run redraws a dozen boxes every cycle, and only the last drawing of each
// can ever be seen.
#include "screen/value_boxes.h"

#include <cstdio>

#include "screen/graphics.h"

// The boxes' record, read by every primitive before it draws (graphics.h).
uint64_t pending_boxes = 0;

namespace {

constexpr int BOX_HEIGHT = 13;
constexpr int WIDE = 71;
constexpr int NARROW = 50;

// The boxes of the diagram, one slot each.
enum BoxSlot {
    FIRST_MEMORY_SLOT = 0,                                                   // words 20..40
    FIRST_REGISTER_SLOT = FIRST_MEMORY_SLOT + LAST_DATA_WORD - FIRST_DATA_WORD + 1,  // 0..15
    A_LATCH_SLOT = FIRST_REGISTER_SLOT + REGISTER_COUNT,
    B_LATCH_SLOT,
    AMUX_SLOT,
    SHIFTER_SLOT,
    MAR_SLOT,
    MBR_SLOT,
    N_FLAG_SLOT,
    Z_FLAG_SLOT,
    SUBCYCLE_SLOT,
    MPC_SLOT,
    ALU_SLOT,
    SLOT_COUNT
};

constexpr int ALU_CORNERS[16] = {431, 350, 466, 350, 476, 380, 491, 380,
                                 501, 350, 536, 350, 521, 400, 446, 400};
constexpr int ALU_TEXT_X = 459;
constexpr int ALU_TEXT_Y = 387;

struct BoxPlace {
    int x, y, width;
    // A text of more characters would reach the outline or beyond: such a
    // drawing is painted at once, since a later shorter text would not
    // cover what it leaves outside the box.
    int min_value, max_value;
};

// Up to 7 characters fit a wide box (and the ALU), up to 4 a narrow one.
constexpr int WIDE_MIN = -999999, WIDE_MAX = 999999;
constexpr int NARROW_MIN = -999, NARROW_MAX = 999;

struct BoxTable {
    BoxPlace place[SLOT_COUNT];
};

constexpr BoxTable make_box_table() {
    BoxTable table{};
    for (int a = FIRST_DATA_WORD; a <= LAST_DATA_WORD; a++)
        table.place[FIRST_MEMORY_SLOT + a - FIRST_DATA_WORD] = {21, 13 * (a - 20) + 40, WIDE, WIDE_MIN, WIDE_MAX};
    for (int r = 0; r < REGISTER_COUNT; r++)
        table.place[FIRST_REGISTER_SLOT + r] = {291, 13 * r + 40, WIDE, WIDE_MIN, WIDE_MAX};
    table.place[A_LATCH_SLOT] = {395, 210, WIDE, WIDE_MIN, WIDE_MAX};
    table.place[B_LATCH_SLOT] = {501, 210, WIDE, WIDE_MIN, WIDE_MAX};
    table.place[AMUX_SLOT] = {395, 315, WIDE, WIDE_MIN, WIDE_MAX};
    table.place[SHIFTER_SLOT] = {448, 430, WIDE, WIDE_MIN, WIDE_MAX};
    table.place[MAR_SLOT] = {161, 267, WIDE, WIDE_MIN, WIDE_MAX};
    table.place[MBR_SLOT] = {161, 293, WIDE, WIDE_MIN, WIDE_MAX};
    table.place[N_FLAG_SLOT] = {551, 357, NARROW, NARROW_MIN, NARROW_MAX};
    table.place[Z_FLAG_SLOT] = {551, 382, NARROW, NARROW_MIN, NARROW_MAX};
    table.place[SUBCYCLE_SLOT] = {563, 66, NARROW, NARROW_MIN, NARROW_MAX};
    table.place[MPC_SLOT] = {563, 105, NARROW, NARROW_MIN, NARROW_MAX};
    table.place[ALU_SLOT] = {ALU_TEXT_X, ALU_TEXT_Y, 0, WIDE_MIN, WIDE_MAX};
    return table;
}

constexpr BoxTable boxes = make_box_table();

// What the latest drawing of each box asked for, until it is painted; the
// box's bit in pending_boxes says whether it waits.
struct PendingBox {
    int text_color;
    int value;
};

PendingBox pending_box[SLOT_COUNT];
static_assert(SLOT_COUNT <= 64, "one bit per box");

// The boxes that every subcycle draws again, in the groups the reports hand
// over (value_boxes.h), and the latest drawing of each group until it is
// made.
enum BoxGroup { SUBCYCLE_GROUP, LATCH_GROUP, ALU_GROUP, FLAG_GROUP, GROUP_COUNT };

struct GroupMembers {
    int count;
    int slot[3];
};

constexpr GroupMembers group_members[GROUP_COUNT] = {
    {1, {SUBCYCLE_SLOT}},
    {2, {A_LATCH_SLOT, B_LATCH_SLOT}},
    {3, {AMUX_SLOT, ALU_SLOT, SHIFTER_SLOT}},
    {3, {Z_FLAG_SLOT, N_FLAG_SLOT, MPC_SLOT}},
};

struct GroupDrawing {
    bool waiting;
    int text_color;
    int value[3];
};

GroupDrawing group_drawing[GROUP_COUNT];

// The group each box belongs to, or -1.
struct GroupSlots {
    int group_of[SLOT_COUNT];
};

constexpr GroupSlots make_group_slots() {
    GroupSlots table{};
    for (int& group : table.group_of) group = -1;
    for (int group = 0; group < GROUP_COUNT; group++)
        for (int i = 0; i < group_members[group].count; i++) table.group_of[group_members[group].slot[i]] = group;
    return table;
}

constexpr GroupSlots group_slots = make_group_slots();

void format_value(char (&text)[16], int value) { snprintf(text, sizeof text, "% d", value); }

void draw_alu_now(int text_color, int value) {
    setfillstyle(SOLID_FILL, LIGHTCYAN);
    setcolor(BLUE);
    fillpoly(8, ALU_CORNERS);
    setcolor(text_color);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    char text[16];
    format_value(text, value);
    outtextxy(ALU_TEXT_X, ALU_TEXT_Y, text);
}

void paint_slot(int slot, int text_color, int value) {
    const BoxPlace& b = boxes.place[slot];
    int text_x = b.x + 11, text_y = b.y + 4;
    if (slot == ALU_SLOT) {
        draw_polygon_pixels(8, ALU_CORNERS, LIGHTCYAN, BLUE, NORM_WIDTH);
        text_x = ALU_TEXT_X;
        text_y = ALU_TEXT_Y;
    } else {
        const int corners[8] = {b.x, b.y, b.x + b.width, b.y, b.x + b.width, b.y + BOX_HEIGHT, b.x, b.y + BOX_HEIGHT};
        draw_polygon_pixels(4, corners, LIGHTCYAN, BLUE, NORM_WIDTH);
    }
    char text[16];
    format_value(text, value);
    draw_text_pixels(text_x, text_y, text, text_color, 1);
}

// The drawings that recording cannot stand for: recording off, a thick
// outline, or a text that would not stay inside the box.
__attribute__((noinline)) void show_box_at_once(int slot, int text_color, int value) {
    draw_box_groups();  // they come before whatever this covers
    if (slot == ALU_SLOT) {
        draw_alu_now(text_color, value);
        return;
    }
    const BoxPlace& b = boxes.place[slot];
    draw_value_box(b.x, b.y, b.width, text_color, value);
}

inline void leave_box_drawing_state(int text_color) {
    picture.drawing.fill_pattern = SOLID_FILL;
    picture.drawing.fill_color = LIGHTCYAN;
    picture.drawing.color = text_color;
    picture.drawing.text_font = DEFAULT_FONT;
    picture.drawing.text_direction = HORIZ_DIR;
    picture.drawing.text_size = 1;
}

// Leaves the drawing state as a drawing of the box does, then records the
// box: a free run comes here for the boxes drawn only in some cycles (MAR,
// MBR, a register, a memory word), so this stays a few stores. With no
// frame there is no later drawing for the state to matter to: nothing.
inline void show_box(int slot, int text_color, int value) {
    if (!drawing_options.frame_drawing) return;
    // A group's drawing handed over before this one comes first.
    int group = group_slots.group_of[slot];
    if (group >= 0 && group_drawing[group].waiting) draw_box_groups();
    leave_box_drawing_state(text_color);
    const BoxPlace& b = boxes.place[slot];
    if (defer_box_drawing && picture.drawing.line_thickness == NORM_WIDTH &&
        value >= b.min_value && value <= b.max_value) {
        pending_box[slot] = {text_color, value};
        pending_boxes |= uint64_t{1} << slot;
        return;
    }
    show_box_at_once(slot, text_color, value);
}

}  // namespace

void render_pending_boxes() {
    uint64_t waiting = pending_boxes;
    pending_boxes = 0;
    for (; waiting; waiting &= waiting - 1) {
        int slot = __builtin_ctzll(waiting);
        paint_slot(slot, pending_box[slot].text_color, pending_box[slot].value);
    }
}

void forget_pending_boxes() {
    pending_boxes = 0;
    for (GroupDrawing& group : group_drawing) group.waiting = false;
}

namespace {

// Hands over a group's drawing and leaves the drawing state as the drawing
// will: a few stores, the only work of a free run for these boxes. The
// reference drawing, box by box at once, has it made at once. With no frame:
// nothing, as for show_box.
inline void hand_over(int group, int text_color, int v0, int v1 = 0, int v2 = 0) {
    if (!drawing_options.frame_drawing) return;
    leave_box_drawing_state(text_color);
    GroupDrawing& g = group_drawing[group];
    const GroupMembers& members = group_members[group];
    const int values[3] = {v0, v1, v2};
    // A text that would reach past its box is not covered by a later one.
    bool inside = true;
    for (int i = 0; i < members.count; i++) {
        const BoxPlace& b = boxes.place[members.slot[i]];
        g.value[i] = values[i];
        inside = inside && values[i] >= b.min_value && values[i] <= b.max_value;
    }
    g.text_color = text_color;
    g.waiting = true;
    if (!defer_box_drawing || !inside) draw_box_groups();
}

}  // namespace

void draw_box_groups() {
    // The drawing state is already as the calls left it.
    DrawingState state = picture.drawing;
    bool drawn = false;
    for (int group = 0; group < GROUP_COUNT; group++) {
        GroupDrawing& g = group_drawing[group];
        if (!g.waiting) continue;
        g.waiting = false;
        drawn = true;
        const GroupMembers& members = group_members[group];
        for (int i = 0; i < members.count; i++) show_box(members.slot[i], g.text_color, g.value[i]);
    }
    if (drawn) picture.drawing = state;
}

void show_subcycle_box(int text_color, int subcycle) { hand_over(SUBCYCLE_GROUP, text_color, subcycle); }
void show_latch_boxes(int text_color, Word a_latch, Word b_latch) {
    hand_over(LATCH_GROUP, text_color, a_latch, b_latch);
}
void show_alu_boxes(int text_color, Word amux, Word alu_output, Word shifter) {
    hand_over(ALU_GROUP, text_color, amux, alu_output, shifter);
}
void show_flag_boxes(int text_color, uint8_t z, uint8_t n, uint8_t mpc) { hand_over(FLAG_GROUP, text_color, z, n, mpc); }

void draw_value_box(int x, int y, int width, int text_color, int value) {
    setfillstyle(SOLID_FILL, LIGHTCYAN);
    setcolor(BLUE);
    const int corners[8] = {x, y, x + width, y, x + width, y + BOX_HEIGHT, x, y + BOX_HEIGHT};
    fillpoly(4, corners);
    setcolor(text_color);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    char text[16];
    format_value(text, value);
    outtextxy(x + 11, y + 4, text);
}

// A word outside the data area has no box: nothing is drawn, but the
// drawing state is left as a box drawing leaves it.
void show_memory_word(int text_color, int value, int address) {
    if (address < FIRST_DATA_WORD || address > LAST_DATA_WORD) {
        setfillstyle(SOLID_FILL, LIGHTCYAN);
        setcolor(text_color);
        settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
        return;
    }
    show_box(FIRST_MEMORY_SLOT + address - FIRST_DATA_WORD, text_color, value);
}

void show_register(int text_color, int value, int reg) {
    if (reg < 0 || reg >= REGISTER_COUNT) {
        // Not a register of the column: placed by the formula, drawn at once.
        draw_value_box(291, 13 * reg + 40, WIDE, text_color, value);
        return;
    }
    show_box(FIRST_REGISTER_SLOT + reg, text_color, value);
}

void show_alu_output(int text_color, int value) { show_box(ALU_SLOT, text_color, value); }
void show_amux(int text_color, int value) { show_box(AMUX_SLOT, text_color, value); }
void show_a_latch(int text_color, int value) { show_box(A_LATCH_SLOT, text_color, value); }
void show_b_latch(int text_color, int value) { show_box(B_LATCH_SLOT, text_color, value); }
void show_n_flag(int text_color, int value) { show_box(N_FLAG_SLOT, text_color, value); }
void show_z_flag(int text_color, int value) { show_box(Z_FLAG_SLOT, text_color, value); }
void show_shifter(int text_color, int value) { show_box(SHIFTER_SLOT, text_color, value); }
void show_mar(int text_color, int value) { show_box(MAR_SLOT, text_color, value); }
void show_mbr(int text_color, int value) { show_box(MBR_SLOT, text_color, value); }
void show_subcycle(int text_color, int value) { show_box(SUBCYCLE_SLOT, text_color, value); }
void show_mpc(int text_color, int value) { show_box(MPC_SLOT, text_color, value); }

void draw_memory_words(const Word memory[]) {
    for (int a = FIRST_DATA_WORD; a <= LAST_DATA_WORD; a++) show_memory_word(NORMAL, memory[a], a);
}

void draw_registers(const Word registers[]) {
    for (int r = 0; r < REGISTER_COUNT; r++) show_register(NORMAL, registers[r], r);
}
