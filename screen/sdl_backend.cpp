// SPDX-License-Identifier: MIT
// The real window, keyboard and tone, through SDL2.
#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "screen/backend.h"
#include "screen/console.h"
#include "screen/graphics.h"

namespace {

SDL_Window* window;
bool video_started;

// What the window shows, in colour numbers. Presenting compares the frame
// with it and sends the window only the rows and columns that changed, so a
// free run that changes a few value boxes costs little to show.
uint8_t shown[SCREEN_HEIGHT][SCREEN_WIDTH];
// The window surface that shown was painted on, and how: nullptr when the
// next paint must be whole (a new or resized window).
SDL_Surface* painted_surface;
int painted_width;
int painted_height;
int paint_scale;
int paint_x;
int paint_y;
int visible_columns;
int visible_rows;
bool surface_is_xrgb;
// Colour numbers as ARGB8888 pixels, and one scaled row of them.
uint32_t pixel_of_colour[16];
constexpr int MAX_SCALE = 8;
uint32_t row_pixels[SCREEN_WIDTH * MAX_SCALE];
constexpr int MAX_RECTS = 64;

// A free run polls every POLL_STRIDE cycles (backend_cycles_between_polls):
// the poll looks at the clock, takes the window's events at most every
// PUMP_INTERVAL_MS and shows the frame at most every PRESENT_INTERVAL_MS.
constexpr unsigned POLL_STRIDE = 64;
constexpr uint64_t PUMP_INTERVAL_MS = 1;
constexpr uint64_t PRESENT_INTERVAL_MS = 16;
uint64_t last_pump_ms;
uint64_t last_present_ms;

// The tone: a square wave made by the audio thread while tone_hertz is set.
SDL_AudioDeviceID audio_device;
bool audio_tried;
int audio_rate;
volatile int tone_hertz;
uint32_t tone_phase;  // in samples; set elsewhere only under the audio lock
constexpr int16_t TONE_AMPLITUDE = 4000;

// The libraries under SDL complain on standard error when a sound card or
// a display server is missing; the program's own messages go there too, so
// their noise is kept out while SDL starts. Returns the saved descriptor.
int silence_stderr() {
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null_device = open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
        dup2(null_device, STDERR_FILENO);
        close(null_device);
    }
    return saved;
}

void restore_stderr(int saved) {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
}

// Paints columns [left, right) of row y of shown onto the surface.
void paint_span(SDL_Surface* surface, int y, int left, int right) {
    if (y >= visible_rows) return;
    if (right > visible_columns) right = visible_columns;
    if (left >= right) return;
    int width = (right - left) * paint_scale;
    uint32_t* out = row_pixels;
    for (int x = left; x < right; ++x) {
        uint32_t pixel = pixel_of_colour[shown[y][x] & 15];
        for (int k = 0; k < paint_scale; ++k) *out++ = pixel;
    }
    uint8_t* base = static_cast<uint8_t*>(surface->pixels) +
                    (paint_x + left * paint_scale) * surface->format->BytesPerPixel;
    for (int k = 0; k < paint_scale; ++k) {
        uint8_t* target = base + (paint_y + y * paint_scale + k) * surface->pitch;
        if (surface_is_xrgb) {
            memcpy(target, row_pixels, static_cast<size_t>(width) * 4);
        } else {
            SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_ARGB8888, row_pixels, width * 4, surface->format->format,
                              target, surface->pitch);
        }
    }
}

// The window's surface, laid out afresh (largest whole-number scale that
// fits, centred on black) and painted whole from shown when it is new.
// Returns nullptr when the window has none.
SDL_Surface* window_surface(bool* repainted) {
    *repainted = false;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return nullptr;
    if (surface == painted_surface && surface->w == painted_width && surface->h == painted_height) return surface;
    int scale = surface->w / SCREEN_WIDTH < surface->h / SCREEN_HEIGHT ? surface->w / SCREEN_WIDTH
                                                                         : surface->h / SCREEN_HEIGHT;
    paint_scale = scale < 1 ? 1 : scale > MAX_SCALE ? MAX_SCALE : scale;
    int width = SCREEN_WIDTH * paint_scale;
    int height = SCREEN_HEIGHT * paint_scale;
    paint_x = surface->w > width ? (surface->w - width) / 2 : 0;
    paint_y = surface->h > height ? (surface->h - height) / 2 : 0;
    visible_columns = (surface->w - paint_x) / paint_scale;
    if (visible_columns > SCREEN_WIDTH) visible_columns = SCREEN_WIDTH;
    visible_rows = (surface->h - paint_y) / paint_scale;
    if (visible_rows > SCREEN_HEIGHT) visible_rows = SCREEN_HEIGHT;
    uint32_t format = surface->format->format;
    surface_is_xrgb = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    for (int y = 0; y < SCREEN_HEIGHT; ++y) paint_span(surface, y, 0, SCREEN_WIDTH);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
    painted_surface = surface;
    painted_width = surface->w;
    painted_height = surface->h;
    *repainted = true;
    return surface;
}

// After an expose or a resize: shows again what the window last showed.
void repaint_window() {
    bool repainted;
    if (window_surface(&repainted) && !repainted) SDL_UpdateWindowSurface(window);
}

// The input of a key that gives no text: a character code, or the scan code
// of a key without one; false when the key gives nothing here (printable
// keys come as text, modifiers alone give nothing).
bool key_input_for(SDL_Keycode key, uint16_t modifiers, InputEvent& event) {
    const InputEvent none = {INPUT_CHARACTER, 0};
    auto character = [](uint8_t code) { return InputEvent{INPUT_CHARACTER, code}; };
    auto extended = [](uint8_t scan) { return InputEvent{INPUT_KEY, scan}; };
    event = none;
    bool numpad_moves = (modifiers & KMOD_NUM) == 0;
    switch (key) {
        case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: event = character(13); return true;
        case SDLK_ESCAPE: event = character(27); return true;
        case SDLK_BACKSPACE: event = character(8); return true;
        case SDLK_TAB: case SDLK_KP_TAB: event = character(9); return true;
        case SDLK_F1: event = extended(SCAN_F1); return true;
        case SDLK_F2: event = extended(SCAN_F2); return true;
        case SDLK_F3: event = extended(SCAN_F3); return true;
        case SDLK_F4: event = extended(SCAN_F4); return true;
        case SDLK_F5: event = extended(SCAN_F5); return true;
        case SDLK_F6: event = extended(SCAN_F6); return true;
        case SDLK_F7: event = extended(SCAN_F7); return true;
        case SDLK_F8: event = extended(SCAN_F8); return true;
        case SDLK_F9: event = extended(SCAN_F9); return true;
        case SDLK_F10: event = extended(SCAN_F10); return true;
        case SDLK_F11: event = extended(SCAN_F11); return true;
        case SDLK_F12: event = extended(SCAN_F12); return true;
        case SDLK_UP: event = extended(SCAN_UP); return true;
        case SDLK_DOWN: event = extended(SCAN_DOWN); return true;
        case SDLK_LEFT: event = extended(SCAN_LEFT); return true;
        case SDLK_RIGHT: event = extended(SCAN_RIGHT); return true;
        case SDLK_HOME: event = extended(SCAN_HOME); return true;
        case SDLK_END: event = extended(SCAN_END); return true;
        case SDLK_PAGEUP: event = extended(SCAN_PAGE_UP); return true;
        case SDLK_PAGEDOWN: event = extended(SCAN_PAGE_DOWN); return true;
        case SDLK_INSERT: event = extended(SCAN_INSERT); return true;
        case SDLK_DELETE: event = extended(SCAN_DELETE); return true;
        // Without Num Lock the keypad digits move, as on a PC; with it they
        // type digits, which come as text.
        case SDLK_KP_8: if (numpad_moves) event = extended(SCAN_UP); return numpad_moves;
        case SDLK_KP_2: if (numpad_moves) event = extended(SCAN_DOWN); return numpad_moves;
        case SDLK_KP_4: if (numpad_moves) event = extended(SCAN_LEFT); return numpad_moves;
        case SDLK_KP_6: if (numpad_moves) event = extended(SCAN_RIGHT); return numpad_moves;
        case SDLK_KP_7: if (numpad_moves) event = extended(SCAN_HOME); return numpad_moves;
        case SDLK_KP_1: if (numpad_moves) event = extended(SCAN_END); return numpad_moves;
        case SDLK_KP_9: if (numpad_moves) event = extended(SCAN_PAGE_UP); return numpad_moves;
        case SDLK_KP_3: if (numpad_moves) event = extended(SCAN_PAGE_DOWN); return numpad_moves;
        case SDLK_KP_0: if (numpad_moves) event = extended(SCAN_INSERT); return numpad_moves;
        case SDLK_KP_PERIOD: if (numpad_moves) event = extended(SCAN_DELETE); return numpad_moves;
        default: break;
    }
    // Ctrl with a letter gives no text; on a PC it is the control code.
    if ((modifiers & KMOD_CTRL) && !(modifiers & KMOD_ALT) && key >= SDLK_a && key <= SDLK_z)
        event = character(static_cast<uint8_t>(key - SDLK_a + 1));
    return event.code != 0;
}

void push_key_input(SDL_Keycode key, uint16_t modifiers) {
    InputEvent event;
    if (!key_input_for(key, modifiers, event)) return;
    if (event.kind == INPUT_KEY)
        push_key(event.code);
    else
        push_character(event.code);
}

// Returns true when the window needs painting again.
bool handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            request_quit();
            return false;
        case SDL_KEYDOWN:
            // Held keys repeat: repeated key-down events count as presses.
            push_key_input(event.key.keysym.sym, event.key.keysym.mod);
            return false;
        case SDL_TEXTINPUT:
            for (const char* p = event.text.text; *p; ++p) {
                unsigned char c = static_cast<unsigned char>(*p);
                if (c >= 32 && c < 127) push_character(c);
            }
            return false;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    request_quit();
                    return false;
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    painted_surface = nullptr;
                    return true;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

// Takes every pending event; repaints once if any asked for it.
void take_events() {
    bool repaint = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) repaint |= handle_event(event);
    if (repaint) repaint_window();
}

void fill_tone(void*, Uint8* stream, int length) {
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    int count = length / static_cast<int>(sizeof(int16_t));
    int hertz = tone_hertz;
    if (hertz <= 0) {
        memset(stream, 0, static_cast<size_t>(length));
        tone_phase = 0;
        return;
    }
    // Half a period in samples, at least one.
    uint32_t half_period = static_cast<uint32_t>(audio_rate / (2 * hertz));
    if (half_period == 0) half_period = 1;
    for (int i = 0; i < count; ++i) {
        samples[i] = (tone_phase / half_period) % 2 == 0 ? TONE_AMPLITUDE : -TONE_AMPLITUDE;
        ++tone_phase;
        if (tone_phase >= 2 * half_period) tone_phase = 0;
    }
}

// Opens the audio device at the first tone; without one the tone is silent.
void open_audio() {
    audio_tried = true;
    int saved_stderr = silence_stderr();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        restore_stderr(saved_stderr);
        return;
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 512;
    wanted.callback = fill_tone;
    SDL_AudioSpec obtained;
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    restore_stderr(saved_stderr);
    if (audio_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    audio_rate = obtained.freq;
    SDL_PauseAudioDevice(audio_device, 0);
}

void close_audio() {
    if (audio_device != 0) {
        SDL_CloseAudioDevice(audio_device);
        audio_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    audio_tried = false;
    tone_hertz = 0;
}

}  // namespace

bool backend_open(const char* title, char* error, size_t error_size) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL would otherwise switch the desktop's compositor off for us.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    int saved_stderr = silence_stderr();
    int status = SDL_Init(SDL_INIT_VIDEO);
    restore_stderr(saved_stderr);
    if (status != 0) {
        snprintf(error, error_size, "%s", SDL_GetError());
        SDL_Quit();
        return false;
    }
    video_started = true;
    // SDL falls back to a window nobody can see or type into.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) {
        snprintf(error, error_size, "No available video device");
        backend_close();
        return false;
    }
    // On X11 the plain shared-memory window surface is several times
    // cheaper to update than one kept in a GL texture, above all where GL is
    // done in software.
    if (strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        int by_width = usable.w / SCREEN_WIDTH;
        int by_height = usable.h / SCREEN_HEIGHT;
        scale = by_width < by_height ? by_width : by_height;
        if (scale < 1) scale = 1;
        if (scale > MAX_SCALE) scale = MAX_SCALE;
    }
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, SCREEN_WIDTH * scale,
                              SCREEN_HEIGHT * scale, SDL_WINDOW_RESIZABLE);
    for (int i = 0; i < 16; ++i) pixel_of_colour[i] = 0xFF000000u | palette_rgb[i];
    memset(shown, 0, sizeof shown);
    painted_surface = nullptr;
    bool repainted;
    if (!window || !window_surface(&repainted)) {
        snprintf(error, error_size, "%s", SDL_GetError());
        backend_close();
        return false;
    }
    SDL_SetWindowMinimumSize(window, SCREEN_WIDTH, SCREEN_HEIGHT);
    SDL_StartTextInput();
    // SDL's own handlers would turn only SIGINT and SIGTERM into a quit, and
    // only when events are pumped; ours turn SIGHUP too, and at once.
    install_quit_signal_handlers();
    last_pump_ms = last_present_ms = SDL_GetTicks64();
    return true;
}

void backend_close() {
    close_audio();
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    painted_surface = nullptr;
    if (video_started) SDL_Quit();
    video_started = false;
    restore_quit_signal_handlers();
}

void backend_present() {
    settle_frame();
    last_present_ms = SDL_GetTicks64();
    if (!window) return;
    bool repainted;
    SDL_Surface* surface = window_surface(&repainted);
    if (!surface) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    SDL_Rect rects[MAX_RECTS];
    int rect_count = 0;
    int y = 0;
    while (y < SCREEN_HEIGHT) {
        if (memcmp(picture.frame.pixel[y], shown[y], SCREEN_WIDTH) == 0) {
            ++y;
            continue;
        }
        // A band of changed rows, sent as one rectangle around the changes.
        int top = y;
        int left = SCREEN_WIDTH;
        int right = 0;
        for (; y < SCREEN_HEIGHT && memcmp(picture.frame.pixel[y], shown[y], SCREEN_WIDTH) != 0; ++y) {
            const uint8_t* now = picture.frame.pixel[y];
            int first = 0;
            while (now[first] == shown[y][first]) ++first;
            int last = SCREEN_WIDTH - 1;
            while (now[last] == shown[y][last]) --last;
            if (first < left) left = first;
            if (last + 1 > right) right = last + 1;
            memcpy(shown[y], now, SCREEN_WIDTH);
        }
        for (int row = top; row < y; ++row) paint_span(surface, row, left, right);
        int bottom = y < visible_rows ? y : visible_rows;
        int clipped_right = right < visible_columns ? right : visible_columns;
        if (top >= bottom || left >= clipped_right) continue;
        if (rect_count == MAX_RECTS) {
            SDL_UpdateWindowSurfaceRects(window, rects, rect_count);
            rect_count = 0;
        }
        SDL_Rect& rect = rects[rect_count++];
        rect.x = paint_x + left * paint_scale;
        rect.y = paint_y + top * paint_scale;
        rect.w = (clipped_right - left) * paint_scale;
        rect.h = (bottom - top) * paint_scale;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (rect_count > 0) SDL_UpdateWindowSurfaceRects(window, rects, rect_count);
}

// The part of a poll that looks at the clock, kept out of line so that the
// count before it costs the pause points of a free run next to nothing.
[[gnu::noinline]] static void poll_window() {
    if (!window) return;
    uint64_t now = SDL_GetTicks64();
    if (now - last_pump_ms < PUMP_INTERVAL_MS) return;
    last_pump_ms = now;
    take_events();
    // A free run shows its progress, about 60 times a second.
    if (now - last_present_ms >= PRESENT_INTERVAL_MS) backend_present();
}

bool backend_poll() {
    poll_window();
    return true;
}

uint32_t backend_cycles_between_polls() { return POLL_STRIDE; }

// No cycles go unpaused: the run's own pause points poll the window.
uint32_t backend_unpaused_cycles() { return 0; }

void backend_wait_for_key() {
    if (!window) {
        // Nothing to read keys from: never wait for ever.
        request_quit();
        return;
    }
    backend_present();
    // Polled, not SDL_WaitEventTimeout: on X11 a blocking wait makes SDL
    // post a wake-up message to our own window over a second connection, and
    // when the window closes the server may get it after the window is gone;
    // Xlib then ends the process with status 1. Polling every 10 ms also
    // sees a quit from a signal soon enough, and costs next to nothing.
    while (keys_waiting() == 0 && !quit_requested()) {
        take_events();
        if (keys_waiting() == 0 && !quit_requested()) SDL_Delay(10);
    }
}

void backend_tone_on(int hertz) {
    if (!audio_tried && video_started) open_audio();
    if (audio_device == 0) return;
    SDL_LockAudioDevice(audio_device);
    tone_hertz = hertz;
    tone_phase = 0;
    SDL_UnlockAudioDevice(audio_device);
}

void backend_tone_off() {
    if (audio_device == 0) return;
    SDL_LockAudioDevice(audio_device);
    tone_hertz = 0;
    SDL_UnlockAudioDevice(audio_device);
}

void backend_sleep(int milliseconds) {
    if (milliseconds > 0) SDL_Delay(static_cast<Uint32>(milliseconds));
}
