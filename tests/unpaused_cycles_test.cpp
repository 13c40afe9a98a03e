// SPDX-License-Identifier: MIT
// Whole cycles that run without asking at their pause points, as the web
// build runs most of a free run, must leave everything as cycles that ask:
// the log, the picture at every wait, the messages and the status. The
// scripted keyboard lets a few cycles at a time run so, to cross in and out
// of that often.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/step_control.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"
#include "tests/test_support.h"

namespace {

const std::string examples_dir = std::string(MIC1_SOURCE_DIR) + "/examples";

struct Seen {
    RunResult run;
    std::vector<std::string> frames;  // at each wait
};

// One run of program (a file of the examples or a text) in a fresh folder.
Seen run_with(const std::string& program_text, const char* keys, uint32_t unpaused, int micro_breakpoint_at) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", program_text);
    Seen seen;
    script_unpaused_cycles = unpaused;
    clear_breakpoints();
    if (micro_breakpoint_at >= 0) micro_breakpoint[micro_breakpoint_at] = 1;
    seen.run = run_mic1_watching(dir, keys, [&](int) {
        seen.frames.emplace_back(reinterpret_cast<const char*>(&screen_frame.pixel[0][0]), sizeof screen_frame.pixel);
    });
    script_unpaused_cycles = 0;
    clear_breakpoints();
    return seen;
}

TEST(UnpausedCycles, LeaveTheRunAsItWould) {
    // Counts register 1 up from -20, then meets an ALU entry of 2.
    std::string illegal_row;
    for (int entry = 0; entry < 32; entry++) illegal_row += entry == 3 ? "2 " : "0 ";
    const std::string illegal_alu =
        micro_program({micro_row({.alu = 0, .enc = 1, .c = 1, .b = 2, .a = 1}),
                       micro_row({.cond = 1, .alu = 2, .a = 1, .addr = 0}), illegal_row},
                      registers_with({{1, -20}, {2, 1}}));
    struct Case {
        const char* name;
        std::string program;
        const char* keys;
        int breakpoint;
    };
    const Case cases[] = {
        {"Mac-1 program, free run", read_file(examples_dir + "/MIC1.D1"), "F4 | F3", -1},
        {"microprogram, steps then a free run", read_file(examples_dir + "/MIC1.D3"), "F1 F1 F2 F4 | F3", -1},
        {"F6 and a restart", read_file(examples_dir + "/MIC1.D2"), "F6 | F6 | F4 | F5 | F4 | F3", -1},
        {"a breakpoint stops the free run", read_file(examples_dir + "/MIC1.D4"), "F4 | F4 | F4 | F4 | F3", 3},
        {"a key during the free run", read_file(examples_dir + "/MIC1.D7"), "F4 x | F4 | F3", -1},
        {"an illegal field in a free run", illegal_alu, "F4 | F3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen asking = run_with(c.program, c.keys, 0, c.breakpoint);
        for (uint32_t unpaused : {1u, 3u, 4096u}) {
            SCOPED_TRACE(unpaused);
            Seen unasked = run_with(c.program, c.keys, unpaused, c.breakpoint);
            EXPECT_EQ(unasked.run.status, asking.run.status);
            EXPECT_EQ(unasked.run.out, asking.run.out);
            EXPECT_EQ(unasked.run.err, asking.run.err);
            EXPECT_TRUE(unasked.run.log == asking.run.log) << "logs of " << unasked.run.log.size() << " and "
                                                           << asking.run.log.size() << " bytes";
            ASSERT_EQ(unasked.frames.size(), asking.frames.size());
            for (size_t i = 0; i < asking.frames.size(); i++) EXPECT_TRUE(unasked.frames[i] == asking.frames[i]) << "wait " << i + 1;
        }
        EXPECT_FALSE(pause_points_idle);
    }
}

}  // namespace
