// SPDX-License-Identifier: MIT
#include "app/step_history.h"

#include <cstring>

#include "app/ending.h"
#include "app/run_state.h"
#include "machine/machine.h"

bool replaying;

namespace {

// The keys of a step by hand take a byte or two, so this holds millions of
// steps: a whole day of a held key. A pass that takes more still runs, but
// the waits past the end of its history cannot be stepped back to, nor
// stepped back from: a step back there is refused, never sent to another
// wait.
constexpr int HISTORY_BYTES = 1 << 22;
constexpr uint8_t WAIT_MARK = 0xF;
constexpr uint64_t NO_PAUSE = UINT64_MAX;
static_assert(STEP_BACK < WAIT_MARK, "a key code fits beside the wait mark");

struct Cursor {
    int at;
    uint64_t pause;
};

// The step history's section; only this file changes it.
struct StepHistory {
    // In the order they happened: each key taken and each wait, with the pause
    // point where it happened, as its distance from the previous event's. An
    // event is a byte with the code in its high four bits and the distance in
    // its low four when under 15; else they hold 15 and the distance follows in
    // groups of seven bits, lowest first, the high bit set on all but the last.
    uint8_t history[HISTORY_BYTES];
    int history_length;
    uint64_t last_pause;  // of the last event held
    // The pause points of the last wait held and of the one before it, for
    // the checks every wait makes; NO_PAUSE when there is none.
    uint64_t last_wait;
    uint64_t wait_before;
    uint64_t waits_held;
    // Once an event did not fit, nothing more is held; the first wait left
    // out.
    bool history_full;
    uint64_t first_lost_wait;
    bool pass_begun;
    Cursor replay_cursor;
    uint64_t replay_target;
    uint64_t chosen_target;
    bool replay_pending;
};

StepHistory hist = {{}, 0, 0, 0, 0, 0, false, 0, false, {0, 0}, 0, NO_PAUSE, false};

void clear_history() {
    hist.history_length = 0;
    hist.last_pause = 0;
    hist.last_wait = hist.wait_before = NO_PAUSE;
    hist.waits_held = 0;
    hist.history_full = false;
    hist.first_lost_wait = NO_PAUSE;
}

void lose_event(uint8_t code) {
    hist.history_full = true;
    if (code == WAIT_MARK && hist.first_lost_wait == NO_PAUSE) hist.first_lost_wait = pause_number();
}

void add_event(uint8_t code) {
    if (hist.history_full) {
        lose_event(code);
        return;
    }
    uint64_t here = pause_number();
    uint64_t distance = here - hist.last_pause;
    uint8_t bytes[11];
    int count = 0;
    if (distance < 15) {
        bytes[count++] = uint8_t(code << 4 | distance);
    } else {
        bytes[count++] = uint8_t(code << 4 | 15);
        do {
            uint8_t group = distance & 0x7F;
            distance >>= 7;
            bytes[count++] = distance ? group | 0x80 : group;
        } while (distance);
    }
    if (count > HISTORY_BYTES - hist.history_length) {
        lose_event(code);
        return;
    }
    memcpy(hist.history + hist.history_length, bytes, count);
    hist.history_length += count;
    hist.last_pause = here;
    if (code == WAIT_MARK) {
        hist.wait_before = hist.last_wait;
        hist.last_wait = here;
        ++hist.waits_held;
    }
}

// The event at the cursor, moving the cursor past it; false at the end.
bool read_event(Cursor& cursor, uint8_t& code) {
    if (cursor.at >= hist.history_length) return false;
    uint8_t head = hist.history[cursor.at++];
    uint64_t distance = head & 15;
    if (distance == 15) {
        distance = 0;
        for (int shift = 0; cursor.at < hist.history_length; shift += 7) {
            uint8_t group = hist.history[cursor.at++];
            distance |= uint64_t(group & 0x7F) << shift;
            if (!(group & 0x80)) break;
        }
    }
    code = head >> 4;
    cursor.pause += distance;
    return true;
}

// The wait a step back goes to: the one before the current wait when the
// run is waiting at a noted wait, else the last one. NO_PAUSE when there is
// none, or when a wait the history left out lies between.
uint64_t step_back_target(bool program_ended) {
    if (hist.chosen_target != NO_PAUSE)
        return hist.first_lost_wait != NO_PAUSE && hist.first_lost_wait <= hist.chosen_target ? NO_PAUSE : hist.chosen_target;
    if (hist.first_lost_wait != NO_PAUSE && (program_ended || hist.first_lost_wait < pause_number())) return NO_PAUSE;
    return !program_ended && waiting_here() ? hist.wait_before : hist.last_wait;
}

// Keeps what happened before the target pause point: the wait there is
// noted again when the replay reaches it.
void cut_history_at(uint64_t target) {
    Cursor cursor = {0, 0};
    uint64_t kept_last_wait = NO_PAUSE, kept_wait_before = NO_PAUSE, kept_waits = 0;
    for (;;) {
        Cursor next = cursor;
        uint8_t code;
        if (!read_event(next, code) || next.pause >= target) break;
        if (code == WAIT_MARK) {
            kept_wait_before = kept_last_wait;
            kept_last_wait = next.pause;
            ++kept_waits;
        }
        cursor = next;
    }
    clear_history();
    hist.history_length = cursor.at;
    hist.last_pause = cursor.pause;
    hist.last_wait = kept_last_wait;
    hist.wait_before = kept_wait_before;
    hist.waits_held = kept_waits;
}

// Moves the replay past the waits at its cursor; the pause point of the
// next recorded key, with the cursor after it in past, or NO_PAUSE.
uint64_t next_replayed_key(uint8_t& code, Cursor& past) {
    for (;;) {
        past = hist.replay_cursor;
        if (!read_event(past, code)) return NO_PAUSE;
        if (code != WAIT_MARK) return past.pause;
        hist.replay_cursor = past;
    }
}

}  // namespace

void reset_step_history() {
    if (hist.replay_pending) return;
    clear_history();
    hist.pass_begun = false;
    replaying = false;
    hist.chosen_target = NO_PAUSE;
}

uint64_t pause_number() { return 4 * machine.cycles + step.subcycle; }

void begin_step_history() {
    clear_history();
    hist.chosen_target = NO_PAUSE;
    hist.pass_begun = true;
    replaying = false;
    hist.replay_pending = false;
}

void note_wait() {
    if (!replaying && !waiting_here()) add_event(WAIT_MARK);
}

bool waiting_here() { return hist.last_wait != NO_PAUSE && hist.last_wait == pause_number(); }

void record_step_key(uint8_t code) {
    if (!replaying) add_event(code);
}

bool replay_stops_here() {
    uint64_t here = pause_number();
    if (here == hist.replay_target) {
        replaying = false;
        note_wait();
        return true;
    }
    uint8_t code;
    Cursor past;
    return next_replayed_key(code, past) == here;
}

uint8_t replayed_step_key() {
    uint8_t code;
    Cursor past;
    // The history always holds the key that ended each wait before the
    // target; a quit request stands in should it ever run out.
    if (next_replayed_key(code, past) != pause_number()) return STEP_QUIT;
    hist.replay_cursor = past;
    return code;
}

void choose_step_back_target(uint64_t pause) { hist.chosen_target = pause; }

void step_back_from_pause() {
    uint64_t target = step_back_target(false);
    hist.chosen_target = NO_PAUSE;
    if (target == NO_PAUSE) return;
    hist.replay_target = target;
    cut_history_at(hist.replay_target);
    restart_pass_for_replay();
}

bool step_back_possible(bool program_ended) { return hist.pass_begun && step_back_target(program_ended) != NO_PAUSE; }

uint64_t step_history_end(bool program_ended) {
    bool refused = hist.pass_begun && hist.first_lost_wait != NO_PAUSE && step_back_target(program_ended) == NO_PAUSE;
    return refused ? hist.waits_held + 1 : 0;
}

bool prepare_step_back_after_end() {
    uint64_t target = step_back_target(true);
    hist.chosen_target = NO_PAUSE;
    if (!hist.pass_begun || target == NO_PAUSE) return false;
    hist.replay_target = target;
    cut_history_at(hist.replay_target);
    hist.replay_pending = true;
    return true;
}

bool take_pending_replay() {
    bool pending = hist.replay_pending;
    hist.replay_pending = false;
    return pending;
}

void begin_replay() {
    replaying = true;
    hist.replay_cursor = {0, 0};
}
