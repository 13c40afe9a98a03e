// SPDX-License-Identifier: MIT
// The keys a pass took, each at the pause point where it took it, and the
// pause points where the run waited. Running the pass again from its start
// with these keys leads to any earlier wait exactly: the same log bytes,
// the same picture, the same machine state. That is how a step back works.
#pragma once
#include <cstdint>

// Step key codes; STEP_QUIT stands for a closed window or a signal, STEP_BACK
// for a step back asked by a front end (never a key of the desktop).
enum StepKey : uint8_t { STEP_OTHER = 0, STEP_F1 = 1, STEP_F2, STEP_F3, STEP_F4, STEP_F5, STEP_F6, STEP_QUIT, STEP_BACK };

// The pause point the run stands at, numbered in the order a pass reaches
// them: the start pause 0, then four per cycle, then the end wait. It follows
// from the cycle count and the subcycle, so reaching a pause point costs
// nothing here.
uint64_t pause_number();
// Set while a pass is being run again up to a wait: keys come from the
// history, and nothing is presented, polled or sounded.
extern bool replaying;

// Forgets the last program's history when a program starts, unless a step
// back after its end is to run its last pass again.
void reset_step_history();
// A fresh history, at the start of a pass that reads the program file.
void begin_step_history();
// The run waits at the current pause point for a key.
void note_wait();
// Whether the current pause point is already noted as a wait.
bool waiting_here();
void record_step_key(uint8_t code);

// During a replay, at a pause point: whether the run stops here, either to
// take the recorded keys or because it is the wait the replay aims at (the
// replay then ends and the wait takes live keys).
bool replay_stops_here();
// During a replay: the next recorded key.
uint8_t replayed_step_key();

// A step back asked at a pause point: when there is an earlier wait, starts
// the pass again towards it and does not return.
void step_back_from_pause();
// Whether a step back can be asked now, while the run waits or after the
// program has ended.
bool step_back_possible(bool program_ended);
// When a step back is refused because the pass took more keys than the
// history holds: the number of the first wait it left out (the start is
// wait 1), for a front end to say where its history ends. Else 0.
uint64_t step_history_end(bool program_ended);
// Makes the next step back go to this pause point instead of the previous
// wait (a front end's timeline: any point the pass has reached, before or
// after the current one), once. A pause point past the run's end, or behind
// a wait the history left out, is no target.
void choose_step_back_target(uint64_t pause);
// After the program has ended: prepares the next program_main to run the
// last pass again up to its last wait. False when there is none.
bool prepare_step_back_after_end();

// For program.cpp: whether the pass starting now is a replay (a step back
// after the end prepared one), and where it aims.
bool take_pending_replay();
// Begins the replay of the pass towards the wait chosen by the step back.
void begin_replay();
