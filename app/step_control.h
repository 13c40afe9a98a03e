// Step control: the step keys, the step modes and the pause points.
#pragma once
#include <cstdint>

extern uint8_t pause_each_subcycle;
extern uint8_t pause_each_cycle;
extern uint8_t pause_at_mpc_zero;
extern uint8_t restart_requested;

// Step key codes; STEP_QUIT stands for a closed window or a signal.
enum StepKey : uint8_t { STEP_OTHER = 0, STEP_F1 = 1, STEP_F2, STEP_F3, STEP_F4, STEP_F5, STEP_F6, STEP_QUIT };

void reset_step_control();
uint8_t read_step_key();
void wait_for_step_key();
void wait_at_end();
void beep();
void subcycle_pause();
void cycle_pause(uint8_t new_mpc);
