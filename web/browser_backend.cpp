// SPDX-License-Identifier: MIT
// The page's picture, keyboard and tone: the frame goes to the canvas, the
// page's keys come into the key queue, the tone is played by Web Audio. The
// waits of a pause hand the thread back to the browser (ASYNCIFY) until a
// key comes; a free run gives the browser a turn about every 33 ms.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>

#include "app/program.h"
#include "app/run_state.h"
#include "control/run_control.h"
#include "programfile/reader.h"
#include "screen/backend.h"
#include "screen/console.h"
#include "screen/graphics.h"
#include "web/page_log.h"

// The page side (web/js/engine.js) provides these through Module.
EM_JS(void, page_screen_opened, (), { Module.mic1Page.screenOpened(); });
EM_JS(void, page_screen_closed, (), { Module.mic1Page.screenClosed(); });
EM_JS(void, page_present_frame, (const uint8_t* pixels, int count), {
    Module.mic1Page.present(HEAPU8.subarray(pixels, pixels + count));
});
EM_JS(void, page_tone, (int hertz, int milliseconds), { Module.mic1Page.tone(hertz, milliseconds); });
EM_JS(double, page_now, (), { return performance.now(); });
// A click or a key is waiting for the page (where the browser can tell).
EM_JS(int, page_input_pending, (), {
    const scheduling = navigator.scheduling;
    return scheduling && scheduling.isInputPending && scheduling.isInputPending() ? 1 : 0;
});
EM_JS(void, page_log_step, (), { Module.mic1Page.logStep(); });
// Suspends the run until the page has a key (or a quit) for it.
EM_JS(void, page_wait_for_key, (), {
    Asyncify.handleSleep(function(wake_up) { Module.mic1Page.waitForKey(wake_up); });
});
// Suspends the run for one turn of the browser's event loop. A message to
// ourselves, not a timer: nested timers are clamped to 4 ms, and a hidden
// tab's timers to a second or more.
EM_JS(void, page_yield, (), {
    Asyncify.handleSleep(function(wake_up) { Module.mic1Page.yieldTurn(wake_up); });
});

namespace {

// backend_poll runs at every pause point of a free run: it looks at the
// clock only every POLL_STRIDE calls and yields at most every
// TURN_INTERVAL_MS, showing the frame first.
constexpr unsigned POLL_STRIDE = 1024;
constexpr double TURN_INTERVAL_MS = 33;
unsigned poll_calls;
double last_turn_ms;
bool screen_is_open;
int tone_hertz;

void present_frame() { page_present_frame(&picture.frame.pixel[0][0], SCREEN_WIDTH * SCREEN_HEIGHT); }

}  // namespace

bool backend_open(const char*, char*, size_t) {
    screen_is_open = true;
    poll_calls = 0;
    last_turn_ms = page_now();
    tone_hertz = 0;
    // Keys the page took before the run could: typed ahead.
    page_screen_opened();
    return true;
}

void backend_close() {
    if (!screen_is_open) return;
    screen_is_open = false;
    // The page keeps the last picture.
    present_frame();
    page_screen_closed();
}

void backend_present() {
    settle_frame();
    present_frame();
}

// A turn for the browser every TURN_INTERVAL_MS, and at once for a click
// or a key, so that Stop takes effect without waiting for the next.
static bool turn_due() { return page_now() - last_turn_ms >= TURN_INTERVAL_MS || page_input_pending(); }

// The clock, and a turn for the browser when one is due.
static bool backend_poll_turn();

// A free run comes here at every pause point that nothing else stops, four
// times a cycle: a count and a test, all else out of line (ASYNCIFY makes
// every call dear).
bool backend_poll() {
    if (++poll_calls % POLL_STRIDE != 0) return false;
    return backend_poll_turn();
}

// Cycles that need not ask at their pause points: no key can come before
// the browser's next turn, so up to it.
constexpr uint32_t UNPAUSED_CYCLES = 4096;

// The turns are counted here, at every pause point.
uint32_t backend_cycles_between_polls() { return 1; }

uint32_t backend_unpaused_cycles() {
    // A turn is due: the next pause point takes it.
    if (turn_due()) {
        poll_calls = POLL_STRIDE - 1;
        return 0;
    }
    return UNPAUSED_CYCLES;
}

[[gnu::noinline]] static bool backend_poll_turn() {
    if (!turn_due()) return false;
    backend_present();
    page_yield();
    last_turn_ms = page_now();
    return true;
}

void backend_wait_for_key() {
    // The page says so when the log's step stopped the run.
    uint8_t taken = stop_taken();
    if (taken == STOP_LOG_STEP) page_log_step();
    if (taken == STOP_DIFFERENCE) compare_stop_taken();
    backend_present();
    while (keys_waiting() == 0 && !quit_requested()) page_wait_for_key();
    last_turn_ms = page_now();
}

// The tone is played for the length of the delay that follows it; the run
// does not wait for it, the audio clock does.
void backend_tone_on(int hertz) { tone_hertz = hertz; }
void backend_tone_off() { tone_hertz = 0; }

void backend_sleep(int milliseconds) {
    if (tone_hertz > 0 && milliseconds > 0) page_tone(tone_hertz, milliseconds);
}

// What the page calls.
extern "C" {

EMSCRIPTEN_KEEPALIVE int web_run(const char* argument) {
    static char program_name[] = "MIC1";
    // The run keeps its argument for good; a number of any length is named
    // whole in its message, as on the desktop.
    static char argument_copy[4096];
    snprintf(argument_copy, sizeof argument_copy, "%s", argument);
    static char* arguments[] = {program_name, argument_copy, nullptr};
    // A run that never reads the file (its number is out of range) leaves
    // no place of an earlier one.
    program_file_place = ProgramFilePlace{};
    return program_main(2, arguments);
}

// The page's keys as typed input: a character, or a key without one by its
// scan code. A step back comes as web_push_step_back.
EMSCRIPTEN_KEEPALIVE void web_push_key_code(int code) { push_character(static_cast<uint8_t>(code)); }
EMSCRIPTEN_KEEPALIVE void web_push_extended_key(int scan) { push_key(static_cast<uint8_t>(scan)); }
EMSCRIPTEN_KEEPALIVE void web_push_step_back() { push_step_back(); }
EMSCRIPTEN_KEEPALIVE void web_request_quit() { request_quit(); }
// Cycles completed, as the machine view counts them: at the pause after
// subcycle 4 its cycle counts already.
EMSCRIPTEN_KEEPALIVE double web_cycles() { return static_cast<double>(cycles_completed()); }
EMSCRIPTEN_KEEPALIVE const uint32_t* web_palette() { return palette_rgb; }

}  // extern "C"
