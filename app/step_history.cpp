#include "app/step_history.h"

#include "app/program.h"
#include "app/run_state.h"
#include "app/step_control.h"

bool replaying;

namespace {

// Enough for tens of thousands of steps by hand; a pass that takes more
// keys still runs, but its later waits cannot be stepped back to.
constexpr int HISTORY_EVENTS = 1 << 17;
constexpr uint8_t WAIT_MARK = 0xFF;

// In the order they happened: each key taken and each wait, with the
// pause point where it happened.
uint64_t event_pause[HISTORY_EVENTS];
uint8_t event_code[HISTORY_EVENTS];
int event_count;
bool pass_begun;

int replay_cursor;
uint64_t replay_target;
bool replay_pending;

void add_event(uint8_t code) {
    if (event_count == HISTORY_EVENTS) return;
    event_pause[event_count] = pause_number();
    event_code[event_count] = code;
    ++event_count;
}

// The wait a step back goes to: the one before the current wait when the
// run is waiting at a noted wait, else the last one. -1 when there is none.
int step_back_target(bool program_ended) {
    int i = event_count - 1;
    bool skip_current = !program_ended && waiting_here();
    for (; i >= 0; --i) {
        if (event_code[i] != WAIT_MARK) continue;
        if (skip_current && event_pause[i] == pause_number()) continue;
        return i;
    }
    return -1;
}

// Keeps what happened before the target pause point: the wait there is
// noted again when the replay reaches it.
void cut_history_at(uint64_t target) {
    while (event_count > 0 && event_pause[event_count - 1] >= target) --event_count;
}

}  // namespace

void reset_step_history() {
    if (replay_pending) return;
    event_count = 0;
    pass_begun = false;
    replaying = false;
}

uint64_t pause_number() { return 4 * cycles_executed + run.subcycle; }

void begin_step_history() {
    event_count = 0;
    pass_begun = true;
    replaying = false;
    replay_pending = false;
}

void note_wait() {
    if (!replaying && !waiting_here()) add_event(WAIT_MARK);
}

bool waiting_here() {
    uint64_t here = pause_number();
    for (int i = event_count - 1; i >= 0 && event_pause[i] == here; --i)
        if (event_code[i] == WAIT_MARK) return true;
    return false;
}

void record_step_key(uint8_t code) {
    if (!replaying) add_event(code);
}

bool replay_stops_here() {
    uint64_t here = pause_number();
    if (here == replay_target) {
        replaying = false;
        note_wait();
        return true;
    }
    while (replay_cursor < event_count && event_code[replay_cursor] == WAIT_MARK) ++replay_cursor;
    return replay_cursor < event_count && event_pause[replay_cursor] == here;
}

uint8_t replayed_step_key() {
    while (replay_cursor < event_count && event_code[replay_cursor] == WAIT_MARK) ++replay_cursor;
    // The history always holds the key that ended each wait before the
    // target; a quit request stands in should it ever run out.
    if (replay_cursor == event_count || event_pause[replay_cursor] != pause_number()) return STEP_QUIT;
    return event_code[replay_cursor++];
}

void step_back_from_pause() {
    int target = step_back_target(false);
    if (target < 0) return;
    replay_target = event_pause[target];
    cut_history_at(replay_target);
    restart_pass_for_replay();
}

bool step_back_possible(bool program_ended) { return pass_begun && step_back_target(program_ended) >= 0; }

bool prepare_step_back_after_end() {
    int target = step_back_target(true);
    if (!pass_begun || target < 0) return false;
    replay_target = event_pause[target];
    cut_history_at(replay_target);
    replay_pending = true;
    return true;
}

bool take_pending_replay() {
    bool pending = replay_pending;
    replay_pending = false;
    return pending;
}

void begin_replay() {
    replaying = true;
    replay_cursor = 0;
}
