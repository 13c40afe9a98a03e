// SPDX-License-Identifier: MIT
// The window, the keyboard and the tone. The simulator links the SDL
// backend; the tests and the command-line tools link the scripted one.
#pragma once
#include <cstddef>
#include <cstdint>

// Opens the window; on failure fills error and returns false.
bool backend_open(const char* title, char* error, size_t error_size);
void backend_close();
// Shows the frame now.
void backend_present();
// Moves pending input into the key queue without waiting. Called by each
// pause point that asks (see backend_cycles_between_polls), so it must stay
// cheap. False when it did not look for input this time, so that nothing
// new can be queued.
bool backend_poll();
// How many cycles of a free run may pass between two pause points that ask
// for keys (and so call backend_poll): 1 for a backend that must be asked
// at every pause point. A key typed ahead, a step mode or a replay has
// every pause point ask; a quit from a signal is seen within this many.
uint32_t backend_cycles_between_polls();
// How many whole cycles the run may go on now without asking at its pause
// points: 0, or as many as can pass before the backend has something to
// look at (the browser's next turn). Only a backend whose input can come
// in nowhere but at its own polls says more than 0.
uint32_t backend_unpaused_cycles();
// Blocks until the key queue holds a key (or a quit request).
void backend_wait_for_key();
void backend_tone_on(int hertz);
void backend_tone_off();
void backend_sleep(int milliseconds);
