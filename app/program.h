// SPDX-License-Identifier: MIT
// The entry and the run loop; the ways a run ends are in app/ending.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/ending.h"

// The whole MIC1 run for an argument vector; returns the exit status.
int program_main(int argc, char** argv, const RunOptions& options = RunOptions{});

// What a pass runs on, section by section, each where it lives: a step
// back's replay starts from a copy of them all taken at the pass's start.
struct PassSection {
    const char* name;
    void* live;
    size_t size;
};
int pass_section_count();
const PassSection& pass_section(int index);
// The copy itself (program.cpp takes and uses it; public for its test).
void save_pass_start();
void restore_pass_start();
