// SPDX-License-Identifier: MIT
// The step keys with a scripted keyboard: where the run waits, where each
// key is taken, and what the trace log holds at each wait and at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/run_control.h"
#include "screen/console.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"
#include "tests/test_support.h"

namespace {

const char* const F3_MESSAGE = "Program interrupted using F3\n";
const char* const QUIT_MESSAGE = "Program interrupted by a quit request\n";
const char* const END_LINES = "At the end we have:\n\n";

// Three microinstructions run straight through: 0, 1, 2, then the end.
std::string straight_program(int r1 = 5) {
    return micro_program({micro_row({.alu = 2, .enc = 1, .c = 2, .a = 1}),
                          micro_row({.alu = 0, .enc = 1, .c = 3, .b = 1, .a = 2}), micro_row({.alu = 2, .a = 3})},
                         registers_with({{1, r1}}));
}

// Runs 0 1 2 3 0 1 2 and ends: row 3 jumps back to 0 once, then row 2
// jumps out when the count in register 0 reaches 0.
std::string loop_program(bool with_mac1) {
    std::string rows = micro_row({.alu = 2}) + "\n" + micro_row({.alu = 0, .enc = 1, .c = 0, .b = 1, .a = 0}) + "\n" +
                       micro_row({.cond = 2, .alu = 2, .a = 0, .addr = 4}) + "\n" +
                       micro_row({.cond = 3, .addr = 0}) + "\n";
    return program_file(rows, 4, with_mac1 ? mac1_row(0x7000) : "", with_mac1 ? 1 : 0, "", 0,
                        registers_with({{0, 2}, {1, -1}}));
}

std::string empty_program() { return micro_program({}, registers_with({})); }

// Where a wait stands: "start" before the first fetch, "k@m" after the
// report of subcycle k of microinstruction m (by the latest log heading),
// "end" at the end wait. A "?" marks a log that does not end with the blank
// line every report writes before its pause.
std::string where(const std::string& log) {
    std::string place;
    if (text_shows(121, 135, "End of Program", LIGHTRED)) {
        place = "end";
    } else {
        size_t heading = log.rfind("Subcycle ");
        if (heading == std::string::npos) {
            place = "start";
        } else {
            const std::string fetch = "Fetch microinstruction ";
            size_t f = log.rfind(fetch);
            int mpc = f == std::string::npos ? -1 : atoi(log.c_str() + f + fetch.size());
            place = std::string(1, log[heading + 9]) + "@" + std::to_string(mpc);
        }
    }
    if (log.size() < 2 || log.compare(log.size() - 2, 2, "\n\n") != 0) place += "?";
    return place;
}

struct Watch {
    std::string dir;
    std::vector<std::string> stops;
    std::vector<std::string> logs;
};

RunResult run_watching(const std::string& program, const char* keys, Watch& watch,
                       const std::function<void(int)>& also = nullptr) {
    watch.dir = make_temp_dir();
    write_file(watch.dir + "/MIC1.D1", program);
    return run_mic1_watching(watch.dir, keys, [&](int n) {
        // Until a restart creates it again, the log may be under the name
        // a test gave it.
        std::string log = read_file("MIC1.L1");
        if (log.empty()) log = read_file("old.L1");
        watch.stops.push_back(where(log));
        watch.logs.push_back(log);
        if (also) also(n);
    });
}

std::string repeat(const char* key, int times, const char* last) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += std::string(key) + "|";
    return keys + last;
}

enum Program { STRAIGHT, LOOP_MIC1, LOOP_MAC1, EMPTY };

std::string program_text(Program p) {
    switch (p) {
        case STRAIGHT: return straight_program();
        case LOOP_MIC1: return loop_program(false);
        case LOOP_MAC1: return loop_program(true);
        case EMPTY: return empty_program();
    }
    return "";
}

struct StepCase {
    const char* name;
    Program program;
    std::string keys;
    std::vector<std::string> stops;
    int beeps;
    const char* err;
    bool end_dump;  // the end lines follow what the log held at the last wait
};

const std::vector<StepCase> step_cases = {
    {"F1 at every pause", STRAIGHT, repeat("F1", 13, "F3"),
     {"start", "1@0", "2@0", "3@0", "4@0", "1@1", "2@1", "3@1", "4@1", "1@2", "2@2", "3@2", "4@2", "end"}, 0, "",
     true},
    {"F2 pauses after subcycle 4 only", STRAIGHT, "F2|F2|F2|F2|F3", {"start", "4@0", "4@1", "4@2", "end"}, 0, "",
     true},
    {"F1 at a cycle pause steps from the next subcycle 1", STRAIGHT, "F2|F1|F1|F3",
     {"start", "4@0", "1@1", "2@1"}, 0, F3_MESSAGE, false},
    {"F4 runs to the end, where only F3 and F5 count", LOOP_MAC1, "F4|F1|F2|F4|F6|F3",
     {"start", "end", "end", "end", "end", "end"}, 4, "", true},
    {"F6 stops after the cycle that returns to 0", LOOP_MAC1, "F6|F6|F3", {"start", "4@3", "end"}, 0, "", true},
    {"F6 without a Mac-1 program beeps at a pause and at the end", LOOP_MIC1, "F6|F4|F6|F3",
     {"start", "start", "end", "end"}, 2, "", true},
    {"F3 at the first pause", STRAIGHT, "F3", {"start"}, 0, F3_MESSAGE, false},
    {"other keys at a pause, one wait each", STRAIGHT, "a|Enter|Esc|Up|F1|F3",
     {"start", "start", "start", "start", "start", "1@0"}, 4, F3_MESSAGE, false},
    {"other keys at a pause, typed together", STRAIGHT, "a Enter Esc Up Left F7 F1|F3", {"start", "1@0"}, 6,
     F3_MESSAGE, false},
    {"a letter typed ahead stops a free run", STRAIGHT, "F4 a|F1|F3", {"start", "1@0", "2@0"}, 1, F3_MESSAGE,
     false},
    {"F1 typed ahead: the pause that finds it does not wait", STRAIGHT, "F4 F1|F3", {"start", "2@0"}, 0,
     F3_MESSAGE, false},
    {"F2 typed ahead during a free run", STRAIGHT, "F4 F2|F3", {"start", "4@0"}, 0, F3_MESSAGE, false},
    {"a letter typed ahead stops a free run at the cycle pause", STRAIGHT, "F1|F1|F1|F4 a|F1|F3",
     {"start", "1@0", "2@0", "3@0", "4@0", "1@1"}, 1, F3_MESSAGE, false},
    {"F1 typed ahead found at the cycle pause", STRAIGHT, "F1|F1|F1|F4 F1|F3", {"start", "1@0", "2@0", "3@0", "1@1"},
     0, F3_MESSAGE, false},
    {"keys typed ahead are taken one per pause point", STRAIGHT, "F4 F4 F1|F3", {"start", "3@0"}, 0, F3_MESSAGE,
     false},
    {"F5 typed ahead during a free run", STRAIGHT, "F4 F5|F3", {"start", "start"}, 0, F3_MESSAGE, false},
    {"F5 with no microinstructions restarts at once", EMPTY, "F5|F3", {"start", "start"}, 0, F3_MESSAGE, false},
    {"a quit request at a pause", STRAIGHT, "F1|Quit", {"start", "1@0"}, 0, QUIT_MESSAGE, false},
    {"the script running out at a pause", STRAIGHT, "F1", {"start", "1@0"}, 0, QUIT_MESSAGE, false},
    {"a quit request at the end wait acts as F3", STRAIGHT, "F4|Quit", {"start", "end"}, 0, "", true},
    {"the script running out at the end wait", STRAIGHT, "F4", {"start", "end"}, 0, "", true},
    {"no microinstructions: the end follows the first pause", EMPTY, "F1|F3", {"start", "end"}, 0, "", true},
    {"a run after a restart waits after its start screen", STRAIGHT, "F4|F5|F3", {"start", "end", "start"}, 0,
     F3_MESSAGE, false},
};

TEST(StepControl, WhereTheRunWaitsAndWhatTheLogHolds) {
    for (const StepCase& c : step_cases) {
        SCOPED_TRACE(c.name);
        Watch watch;
        RunResult r = run_watching(program_text(c.program), c.keys.c_str(), watch);
        EXPECT_EQ(watch.stops, c.stops);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");  // no BEL
        EXPECT_EQ(r.err, c.err);
        // The log ends at the last wait, or goes on with the end lines only.
        ASSERT_FALSE(watch.logs.empty());
        const std::string& last = watch.logs.back();
        ASSERT_EQ(r.log.substr(0, last.size()), last);
        std::string rest = r.log.substr(last.size());
        if (c.end_dump) {
            EXPECT_EQ(rest.substr(0, strlen(END_LINES)), END_LINES);
            EXPECT_EQ(rest.find("Subcycle"), std::string::npos);
        } else {
            EXPECT_EQ(rest, "");
        }
        EXPECT_EQ(script_beeps, c.beeps);
    }
}

// A stop request, whatever its reason, stops a run where a key that is no
// step key would, and the same way: the run waits there, beeps, and the
// step history keeps it as such a key (the back from the next wait). Two
// reasons raised together stop it once.
TEST(StepControl, AStopRequestStopsTheRunAsAKeyThatIsNoStepKey) {
    const std::vector<std::vector<StopReason>> raised = {{STOP_LOG_STEP}, {STOP_DIFFERENCE}, {STOP_DIFFERENCE, STOP_LOG_STEP}};
    for (const std::vector<StopReason>& reasons : raised) {
        SCOPED_TRACE(testing::Message() << reasons.size() << " reasons, the first " << int(reasons[0]));
        Watch by_key, by_request;
        int key_beeps, request_beeps;
        RunResult key = run_watching(straight_program(), "F4 Esc|F1|Back|F3", by_key);
        key_beeps = script_beeps;
        RunResult request = run_watching(straight_program(), "|F1|Back|F3", by_request, [&](int n) {
            if (n != 1) return;
            push_key(SCAN_F4);
            for (StopReason reason : reasons) request_stop(reason);
        });
        request_beeps = script_beeps;
        EXPECT_EQ(by_request.stops, (std::vector<std::string>{"start", "1@0", "2@0", "1@0"}));
        EXPECT_EQ(by_request.stops, by_key.stops);
        EXPECT_EQ(by_request.logs, by_key.logs);
        EXPECT_EQ(request.log, key.log);
        EXPECT_EQ(request.err, key.err);
        EXPECT_EQ(request_beeps, key_beeps);
    }
}

// A reason that looks at the pause points has every pause point ask, also
// where the backend asks only now and then: its request stops the run at
// the pause point it was raised at. One raised while a key waits leaves the
// key first; the wait that follows forgets it, so the free run after that
// wait goes on to the end. One raised while no run is on its way stops
// nothing.
TEST(StepControl, AStopRequestStopsWhereItIsRaisedOnlyWhileTheRunGoesOn) {
    static int looks, raise_at;
    static bool with_key, with_request;
    struct Case {
        const char* name;
        int raise_at;
        bool with_key, with_request;
        std::vector<std::string> stops;
        int beeps;
    };
    const Case cases[] = {
        {"a request alone", 6, false, true, {"start", "2@1", "end"}, 1},
        {"a key alone", 6, true, false, {"start", "2@1", "end"}, 1},
        {"a key and a request", 6, true, true, {"start", "2@1", "end"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        looks = 0;
        raise_at = c.raise_at;
        with_key = c.with_key;
        with_request = c.with_request;
        look_at_pause_points(STOP_DIFFERENCE, [] {
            if (++looks != raise_at) return;
            if (with_key) push_character('a');
            if (with_request) request_stop(STOP_DIFFERENCE);
        });
        Watch watch;
        RunResult r = run_watching(straight_program(), "F4|F4|F3", watch);
        look_at_pause_points(STOP_DIFFERENCE, nullptr);
        EXPECT_EQ(watch.stops, c.stops);
        EXPECT_EQ(script_beeps, c.beeps);
        EXPECT_EQ(r.err, "");
    }
    Watch plain, after_request;
    RunResult expected = run_watching(straight_program(), "F4|F3", plain);
    request_stop(STOP_LOG_STEP);
    RunResult r = run_watching(straight_program(), "F4|F3", after_request);
    EXPECT_EQ(after_request.stops, plain.stops);
    EXPECT_EQ(r.log, expected.log);
    EXPECT_EQ(script_beeps, 0);
}

TEST(StepControl, F6StopsWhereTheNewMpcIsZero) {
    Watch watch;
    run_watching(loop_program(true), "F6|F3", watch);
    ASSERT_EQ(watch.logs.size(), 2u);
    const std::string& log = watch.logs[1];
    EXPECT_EQ(log_cycles(log).size(), 4u);
    const char* tail = "   MPC changed to 0\n\n";
    EXPECT_EQ(log.substr(log.size() - strlen(tail)), tail);
}

TEST(StepControl, F3TypedAheadEndsAtTheNextPausePoint) {
    Watch watch;
    RunResult r = run_watching(straight_program(), "F4 F3", watch);
    EXPECT_EQ(script_waits, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, F3_MESSAGE);
    const char* tail = "Subcycle 1: Fetch microinstruction 0\n\n";
    ASSERT_GE(r.log.size(), strlen(tail));
    EXPECT_EQ(r.log.substr(r.log.size() - strlen(tail)), tail);
}

// F5: the cycle under way finishes without pausing (unless a key waits),
// and the next run reads the program file as it then stands.
struct RestartCase {
    const char* name;
    const char* keys;
    int wait;  // the wait at which F5 comes
    std::vector<std::string> stops;
    int beeps;
    bool end_dump;  // the abandoned run's log got the end lines
};

const RestartCase restart_cases[] = {
    {"F5 at the first pause runs microinstruction 0", "F5|F3", 1, {"start", "start"}, 0, false},
    {"F5 after subcycle 1 finishes the cycle", "F1|F5|F3", 2, {"start", "1@0", "start"}, 0, false},
    {"a key typed after F5 still stops the cycle", "F1|F5 a|F1|F1|F1|F3", 2,
     {"start", "1@0", "2@0", "3@0", "4@0", "start"}, 1, false},
    {"F5 at the end wait", "F4|F5|F3", 2, {"start", "end", "start"}, 0, true},
};

TEST(StepControl, F5RestartsWithTheFileAsItThenStands) {
    for (const RestartCase& c : restart_cases) {
        SCOPED_TRACE(c.name);
        Watch watch;
        RunResult r = run_watching(straight_program(5), c.keys, watch, [&](int n) {
            if (n != c.wait) return;
            // The running log goes on under its new name; the next run
            // creates MIC1.L1 afresh.
            rename("MIC1.L1", "old.L1");
            write_file("MIC1.D1", straight_program(-9));
        });
        EXPECT_EQ(watch.stops, c.stops);
        EXPECT_EQ(script_beeps, c.beeps);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, F3_MESSAGE);
        // The new run is at its start pause, with the new register value.
        EXPECT_NE(r.log.find("   Reg[1] = -9\n"), std::string::npos);
        EXPECT_EQ(r.log.find("Subcycle"), std::string::npos);
        std::string old_log = read_file(watch.dir + "/old.L1");
        EXPECT_NE(old_log.find("   Reg[1] = 5\n"), std::string::npos);
        std::vector<std::string> cycles = log_cycles(old_log);
        if (c.end_dump) {
            EXPECT_EQ(cycles.size(), 3u);
            EXPECT_NE(old_log.find(END_LINES), std::string::npos);
        } else {
            // Microinstruction 0 ran to its end, and nothing after it.
            ASSERT_EQ(cycles.size(), 1u);
            EXPECT_EQ(cycles[0].rfind("Subcycle 1: Fetch microinstruction 0\n\n", 0), 0u);
            EXPECT_NE(cycles[0].find("   MPC changed to 1\n\n"), std::string::npos);
            EXPECT_EQ(old_log.find(END_LINES), std::string::npos);
            const char* tail = "   MPC changed to 1\n\n";
            EXPECT_EQ(old_log.substr(old_log.size() - strlen(tail)), tail);
        }
    }
}

}  // namespace
