// SPDX-License-Identifier: MIT
// The aids a front end offers around the run: the machine state at a wait,
// the marked microinstruction and Mac-1 instruction, breakpoints, the step
// back, and what was executing when a fault ended the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/run_state.h"
#include "app/step_control.h"
#include "app/step_history.h"
#include "profile/profile.h"
#include "screen/console.h"
#include "screen/graphics.h"
#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

const std::string examples_dir = MIC1_SOURCE_DIR "/examples";

// Rows 0..3 count r0 down from 2 in a loop: 0 1 2 3 0 1 2 3 0 1 2, then out.
std::string loop_program() {
    std::string rows = micro_row({.alu = 0, .enc = 1, .c = 0, .b = 7, .a = 0}) +  // r0 := r0 + (-1)
                       micro_row({.alu = 2, .enc = 1, .c = 2, .a = 0}) +          // r2 := r0
                       micro_row({.cond = 2, .alu = 2, .a = 0, .addr = 4}) +      // if z then goto 4
                       micro_row({.cond = 3, .addr = 0});                         // goto 0
    return program_file(rows, 4, "", 0, "", 0, registers_with({{0, 3}, {7, -1}}));
}

// Two rows that count in r2, then a read from word 100, which ends the run
// with a fault in subcycle 4 of cycle 4.
std::string fault_program() {
    return micro_program({micro_row({.alu = 0, .enc = 1, .c = 2, .b = 6, .a = 2}),
                          micro_row({.alu = 0, .enc = 1, .c = 2, .b = 6, .a = 2}),
                          micro_row({.mar = 1, .rd = 1, .b = 1}), micro_row({.rd = 1})},
                         registers_with({{1, 100}, {6, 1}}));
}

std::string example(int n) { return read_file(examples_dir + "/MIC1.D" + std::to_string(n)); }

std::string assembled(const std::string& source) {
    Assembly assembly;
    std::string errors;
    EXPECT_TRUE(assemble_text(examples_dir + "/src/case.mic", source, assembly, errors)) << errors;
    return program_file_text(assembly, "case.mic");
}

// Everything a wait leaves to look at: the log on disk, the picture and the
// machine state.
struct WaitView {
    std::string log;
    std::string frame;
    std::string state;
};

std::string describe_run() {
    std::string text = "mpc " + std::to_string(machine.mpc) + " fetched " + std::to_string(machine.fetched_mpc) +
                       " subcycle " + std::to_string(step.subcycle) + " mac1 " + std::to_string(step.mac1_pc) +
                       " cycles " + std::to_string(cycles_completed()) + " modes " +
                       std::to_string(step.pause_each_subcycle) + std::to_string(step.pause_each_cycle) +
                       std::to_string(step.pause_at_mpc_zero) + " |";
    for (Word w : machine.memory) text += " " + std::to_string(w);
    text += " |";
    for (Word w : machine.registers) text += " " + std::to_string(w);
    const DatapathState& d = machine.datapath;
    text += " | " + std::to_string(d.mbr) + " " + std::to_string(d.mar) + " " + std::to_string(d.a_latch) + " " +
            std::to_string(d.b_latch) + " " + std::to_string(d.c_bus) + " " + std::to_string(d.alu_out) + " " +
            std::to_string(d.read_pending) + " " + std::to_string(d.write_pending);
    return text;
}

WaitView view_now() {
    return {read_file("MIC1.L1"), std::string(reinterpret_cast<const char*>(picture.frame.pixel), sizeof picture.frame),
            describe_run()};
}

struct KeptRun {
    std::string dir;
    RunResult result;
    std::vector<WaitView> waits;
};

// Runs in dir (a fresh one for a program text) and keeps the view at every
// wait; at_wait may act at the n-th one.
KeptRun run_keeping_waits(const std::string& dir, const char* keys, const std::function<void(int)>& at_wait = nullptr) {
    KeptRun r;
    r.dir = dir;
    r.result = run_mic1_watching(dir, keys, [&](int n) {
        r.waits.push_back(view_now());
        if (at_wait) at_wait(n);
    });
    return r;
}

std::string folder_with(const std::string& program) {
    std::string dir = make_temp_dir();
    write_file(dir + "/MIC1.D1", program);
    return dir;
}

void expect_same_wait(const WaitView& got, const WaitView& expected) {
    EXPECT_EQ(got.log, expected.log);
    EXPECT_TRUE(got.frame == expected.frame) << "the pictures differ";
    EXPECT_EQ(got.state, expected.state);
}

struct BackCase {
    const char* name;
    std::string program;
    const char* keys;           // with Backs
    const char* forward_keys;   // to the same wait without them
    std::vector<int> micro_marks;
    std::vector<int> mac1_marks;
    // The keys run the program to its end; a step back after the end then
    // leads to the wait compared.
    bool back_after_end = false;
    // The marks are cleared at this wait, before the Back: the run still goes
    // back to where they stopped it.
    int clear_marks_at_wait = 0;
    // The program file is replaced at this wait: the run goes back through
    // the program it loaded, which only the next restart replaces.
    int replace_file_at_wait = 0;
};

class StepBack : public BoundedRuns {
  protected:
    void TearDown() override {
        clear_breakpoints();
        BoundedRuns::TearDown();
    }
};

TEST_F(StepBack, GivesTheWaitOfTheSameRunSteppedForward) {
    const BackCase cases[] = {
        {"one subcycle back", loop_program(), "F1 | F1 | F1 | Back", "F1 | F1", {}, {}},
        {"back to the start, and once more there", loop_program(), "F1 | F1 | Back | Back | Back", "", {}, {}},
        {"back, then on in another mode", loop_program(), "F2 | F2 | Back | F1 | F1 | F1", "F2 | F1 | F1 | F1", {}, {}},
        {"from the end wait", loop_program(), "F2 | F4 | Back", "F2", {}, {}},
        {"keys typed ahead are each a wait", loop_program(), "F1 F1 F1 | Back", "F1 F1", {}, {}},
        {"a letter stops a free run: a wait", loop_program(), "F4 a | F1 | Back", "F4 a", {}, {}},
        {"F1 taken in a free run is no wait", loop_program(), "F4 F1 | Back", "", {}, {}},
        {"a restart starts a new history", loop_program(), "F2 | F5 | Back", "F2 | F5", {}, {}},
        {"F6 by F6 in a Mac-1 program", example(2), "F6 | F6 | F6 | Back", "F6 | F6", {}, {}},
        {"back to a microinstruction breakpoint stop", loop_program(), "F4 | F4 | F2 | Back", "F4 | F4", {1}, {}},
        {"back to a breakpoint stop whose mark is gone", loop_program(), "F4 | F4 | F2 | Back", "F4 | F4", {1}, {},
         false, 3},
        {"back to a Mac-1 breakpoint stop in a loop", example(2), "F4 | F4 | F4 | Back", "F4 | F4", {}, {4}},
        {"back after a fault", fault_program(), "F2 | F2 | F4", "F2 | F2", {}, {}, true},
        {"back after F3 at a pause", loop_program(), "F2 | F2 | F3", "F2 | F2", {}, {}, true},
        {"back after the normal end", example(2), "F4 | F3", "F4", {}, {}, true},
        {"back with the program file replaced", loop_program(), "F2 | F2 | F2 | Back", "F2 | F2", {}, {}, false, 0,
         2},
    };
    for (const BackCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto set_marks = [&] {
            clear_breakpoints();
            for (int a : test.micro_marks) breakpoints.micro[a] = 1;
            for (int a : test.mac1_marks) breakpoints.mac1[a] = 1;
        };
        set_marks();
        KeptRun forward = run_keeping_waits(folder_with(test.program), test.forward_keys);
        ASSERT_FALSE(forward.waits.empty());
        set_marks();
        KeptRun back = run_keeping_waits(folder_with(test.program), test.keys, [&](int n) {
            if (n == test.clear_marks_at_wait) clear_breakpoints();
            if (n == test.replace_file_at_wait) write_file("MIC1.D1", example(7));
        });
        if (test.back_after_end) {
            ASSERT_TRUE(prepare_step_back_after_end());
            back = run_keeping_waits(back.dir, "");
            ASSERT_EQ(back.waits.size(), 1u);
        }
        expect_same_wait(back.waits.back(), forward.waits.back());
    }
}

// More keys than a script holds: the first waits of the run get count
// presses of a letter or of an extended key (by its scan code), a queue full
// at a time, then come the script's keys. Keeps the view at the waits after
// the presses; at_wait may act there.
KeptRun run_after_presses(const std::string& dir, int count, uint8_t letter, uint8_t scan, const std::string& keys,
                          const std::function<void()>& at_wait = nullptr) {
    const int per_batch = scan ? 128 : 256;
    const int batches = (count + per_batch - 1) / per_batch;
    int typed = 0;
    KeptRun r;
    r.dir = dir;
    // Each batch of presses takes one empty batch of the script.
    std::string script = std::string(size_t(batches), '|') + keys;
    r.result = run_mic1_watching(dir, script.c_str(), [&](int n) {
        if (n > batches) {
            r.waits.push_back(view_now());
            if (at_wait) at_wait();
            return;
        }
        for (int i = 0; i < per_batch && typed < count; i++, typed++) {
            if (scan) {
                push_extended_key(scan);
            } else {
                push_key_code(letter);
            }
        }
    });
    return r;
}

// A chosen cycle (the page's timeline) instead of the previous wait: back,
// forward past where the run stands but not past where it has been, and to
// the start, each the wait of F2 pressed that many times, the profile too.
TEST_F(StepBack, GoesToAChosenCycleBackOrForward) {
    const int targets[] = {13, 31, 0};
    std::string keys;
    for (int i = 0; i < 40; i++) keys += "F2 | ";
    keys += "Back | Back | Back";
    std::vector<uint64_t> counted;
    profile_on = 1;
    KeptRun back = run_keeping_waits(folder_with(example(1)), keys.c_str(), [&](int n) {
        counted.push_back(profile.cycles);
        if (n >= 41 && n <= 43) choose_step_back_target(4 * uint64_t(targets[n - 41]));
    });
    profile_on = 0;
    ASSERT_EQ(back.waits.size(), 44u);
    for (int t = 0; t < 3; t++) {
        SCOPED_TRACE("cycle " + std::to_string(targets[t]));
        std::string forward_keys;
        for (int i = 0; i < targets[t]; i++) forward_keys += i ? " | F2" : "F2";
        KeptRun forward = run_keeping_waits(folder_with(example(1)), forward_keys.c_str());
        expect_same_wait(back.waits[41 + t], forward.waits.back());
        EXPECT_EQ(counted[41 + t], uint64_t(targets[t]));
    }
}

TEST_F(StepBack, PastHundredsOfThousandsOfKeysGoesToThePreviousWait) {
    struct Case {
        const char* name;
        std::string program;
        int presses;
        uint8_t letter, scan;
    } cases[] = {
        {"140,000 letters at the start wait", loop_program(), 140000, 'a', 0},
        {"70,000 steps of a subcycle", example(5), 70000, 0, SCAN_F1},
    };
    test_run_options.cycle_limit = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KeptRun forward = run_after_presses(folder_with(test.program), test.presses, test.letter, test.scan, "F1");
        KeptRun back =
            run_after_presses(folder_with(test.program), test.presses, test.letter, test.scan, "F1 | F1 | Back");
        ASSERT_FALSE(forward.waits.empty());
        ASSERT_EQ(back.waits.size(), 4u);
        expect_same_wait(back.waits.back(), forward.waits.back());
    }
}

// Five million letters at the start wait are more than the history holds:
// Back still goes from the next wait to the start, and from the one after
// that it is refused, with the wait the history ends before, until F5
// starts a new history.
TEST_F(StepBack, BeyondItsHistoryAPassRefusesBackAndSaysWhere) {
    const int letters = 5000000;
    KeptRun at_start = run_after_presses(folder_with(loop_program()), letters, 'a', 0, "");
    KeptRun back_to_start = run_after_presses(folder_with(loop_program()), letters, 'a', 0, "F1 | Back");
    ASSERT_EQ(back_to_start.waits.size(), 3u);
    expect_same_wait(back_to_start.waits.back(), at_start.waits.back());

    KeptRun forward = run_after_presses(folder_with(loop_program()), letters, 'a', 0, "F1 | F1");
    std::vector<uint64_t> ends;
    std::vector<int> offered;
    KeptRun refused = run_after_presses(folder_with(loop_program()), letters, 'a', 0, "F1 | F1 | Back", [&] {
        ends.push_back(step_history_end(false));
        offered.push_back(step_back_possible(false));
    });
    ASSERT_EQ(refused.waits.size(), 4u);
    expect_same_wait(refused.waits.back(), forward.waits.back());
    EXPECT_EQ(ends, (std::vector<uint64_t>{0, 0, 2, 2}));
    EXPECT_EQ(offered, (std::vector<int>{0, 1, 0, 0}));
    // Nor after the end.
    EXPECT_EQ(step_history_end(true), 2u);
    EXPECT_FALSE(step_back_possible(true));
    EXPECT_FALSE(prepare_step_back_after_end());

    // F5 at the third wait: the new pass runs to its end, where its own
    // history holds the waits again.
    std::vector<uint64_t> after_restart;
    run_after_presses(folder_with(loop_program()), letters, 'a', 0, "F1 | F1 | F5 | F3",
                      [&] { after_restart.push_back(step_history_end(false)); });
    EXPECT_EQ(after_restart, (std::vector<uint64_t>{0, 0, 2, 0}));
    EXPECT_TRUE(step_back_possible(true));
}

TEST_F(StepBack, AfterAFaultTheRunGoesOnToTheSameFault) {
    std::string dir = folder_with(fault_program());
    EXPECT_EQ(run_mic1_in(dir, "F2 | F4").status, 1);
    std::string fault_log = read_file(dir + "/MIC1.L1");
    std::string message = last_fatal_message;
    ASSERT_EQ(message, "Memory address 100 is outside memory 0 to 40\n");
    ASSERT_TRUE(prepare_step_back_after_end());
    RunResult again = run_mic1_in(dir, "F4");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, message);
    EXPECT_EQ(again.log, fault_log);
    // Back from where nothing waited is not offered.
    EXPECT_TRUE(step_back_possible(true));
    RunResult unreadable = run_mic1("Microinstructions\nx\n", "");
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_FALSE(step_back_possible(true));
    EXPECT_FALSE(prepare_step_back_after_end());
    // Nor after a program that ended before its first pass.
    run_mic1(fault_program(), "F2 | F2");
    EXPECT_TRUE(step_back_possible(true));
    EXPECT_EQ(run_mic1(fault_program(), "", "123").status, 1);
    EXPECT_FALSE(step_back_possible(true));
}

// Where each wait of a run stands, by the machine state.
struct Stop {
    uint64_t cycles;
    int mpc;
    int subcycle;
    int r0;
    bool operator==(const Stop&) const = default;
};

std::vector<Stop> stops_of(const std::string& program, const char* keys, std::vector<std::string>* logs = nullptr) {
    std::vector<Stop> stops;
    run_mic1_watching(folder_with(program), keys, [&](int) {
        stops.push_back({cycles_completed(), machine.mpc, step.subcycle, machine.registers[0]});
        if (logs) logs->push_back(read_file("MIC1.L1"));
    });
    return stops;
}

std::string repeated(const char* batch, int count) {
    std::string keys;
    for (int i = 0; i < count; i++) keys += std::string(i ? " | " : "") + batch;
    return keys;
}

class Breakpoints : public StepBack {};

TEST_F(Breakpoints, AMarkedMicroinstructionStopsAFreeRunAtEachVisit) {
    breakpoints.micro[1] = 1;
    std::vector<std::string> logs;
    std::vector<Stop> stops = stops_of(loop_program(), "F4 | F4 | F4 | F4", &logs);
    const std::vector<Stop> expected = {{0, 0, 0, 3}, {1, 1, 4, 2}, {5, 1, 4, 1}, {9, 1, 4, 0}, {11, 4, 5, 0}};
    EXPECT_EQ(stops, expected);
    // Each stop's log is that of the same run stepped there cycle by cycle.
    clear_breakpoints();
    std::vector<std::string> stepped;
    stops_of(loop_program(), repeated("F2", 10).c_str(), &stepped);
    ASSERT_EQ(stepped.size(), 11u);
    for (size_t i = 1; i + 1 < stops.size(); i++) EXPECT_EQ(logs[i], stepped[stops[i].cycles]) << "stop " << i;
}

TEST_F(Breakpoints, AMarkedMac1AddressStopsWhereItsInstructionStarts) {
    breakpoints.mac1[4] = 1;
    std::vector<std::string> logs;
    std::vector<Stop> stops = stops_of(example(2), "F4 | F4 | F4", &logs);
    ASSERT_EQ(stops.size(), 4u);
    for (size_t i = 1; i < stops.size(); i++) {
        EXPECT_EQ(stops[i].mpc, 0);
        EXPECT_EQ(stops[i].subcycle, 4);
        EXPECT_EQ(stops[i].r0, 4);
        EXPECT_GT(stops[i].cycles, stops[i - 1].cycles);
    }
    // F6 by F6 passes the same stops, with the same logs.
    clear_breakpoints();
    std::vector<std::string> stepped_logs;
    std::vector<Stop> stepped = stops_of(example(2), repeated("F6", 30).c_str(), &stepped_logs);
    size_t found = 1;
    for (size_t i = 0; i < stepped.size() && found < stops.size(); i++) {
        if (stepped[i] == stops[found]) {
            EXPECT_EQ(stepped_logs[i], logs[found]);
            found++;
        }
    }
    EXPECT_EQ(found, stops.size());
}

TEST_F(Breakpoints, StopF6OnTheWayButNotTheRestOfACycleAfterF5) {
    breakpoints.micro[2] = 1;
    std::vector<Stop> stops = stops_of(example(2), "F6 | F6");
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[1], (Stop{2, 2, 4, 1}));
    EXPECT_EQ(stops[2].mpc, 0);
    EXPECT_EQ(stops[2].r0, 1);
    // F5 after subcycle 1 of cycle 1, which leads to the mark: the restart
    // still comes first.
    clear_breakpoints();
    breakpoints.micro[1] = 1;
    stops = stops_of(loop_program(), "F1 | F5 | F1");
    ASSERT_EQ(stops.size(), 4u);
    EXPECT_EQ(stops[2], (Stop{0, 0, 0, 3}));
}

TEST_F(Breakpoints, MarksThatNameNothingAreDroppedAtLoading) {
    breakpoints.micro[3] = 1;
    breakpoints.micro[4] = 1;
    breakpoints.micro[119] = 1;
    breakpoints.mac1[4] = 1;
    run_mic1(loop_program(), "F3");
    EXPECT_EQ(breakpoints.micro[3], 1);
    EXPECT_EQ(breakpoints.micro[4] + breakpoints.micro[119], 0);
    EXPECT_EQ(breakpoints.mac1[4], 0);  // no Mac-1 program
    breakpoints.mac1[4] = 1;
    run_mic1(example(2), "F3");
    EXPECT_EQ(breakpoints.mac1[4], 1);
    EXPECT_EQ(breakpoints.micro[3], 1);
}

// The marks a listing shows, against what the log says at each wait: the
// microinstruction fetched after subcycles 1 to 3, the new MPC otherwise;
// the Mac-1 instruction at the r0 of the last time the MPC became 0.
TEST_F(StepBack, TheMarkedInstructionsFollowTheLog) {
    for (int n : {2, 6}) {
        SCOPED_TRACE("example " + std::to_string(n));
        int checked = 0;
        run_mic1_watching(folder_with(example(n)), repeated("F1", 120).c_str(), [&](int) {
            std::string log = read_file("MIC1.L1");
            int fetched = -1, mpc = 0, r0 = 0, mac1 = 0;
            int heading = 0;
            size_t at = 0;
            const std::string start_r0 = "   Reg[0] = ";
            size_t r0_line = log.find(start_r0);
            if (r0_line != std::string::npos) r0 = mac1 = atoi(log.c_str() + r0_line + start_r0.size());
            while (at < log.size()) {
                size_t end = log.find('\n', at);
                if (end == std::string::npos) end = log.size();
                std::string line = log.substr(at, end - at);
                if (line.rfind("Subcycle ", 0) == 0) heading = line[9] - '0';
                if (line.rfind("Subcycle 1: Fetch microinstruction ", 0) == 0) fetched = atoi(line.c_str() + 35);
                if (line.rfind("   Load register 0 with ", 0) == 0) r0 = atoi(line.c_str() + 24);
                if (line.rfind("   MPC changed to ", 0) == 0) {
                    mpc = atoi(line.c_str() + 18);
                    if (mpc == 0) mac1 = r0;
                }
                at = end + 1;
            }
            int expected = heading >= 1 && heading <= 3 ? fetched : mpc;
            EXPECT_EQ(marked_microinstruction(), expected) << "at wait " << checked;
            EXPECT_EQ(step.mac1_pc, mac1) << "at wait " << checked;
            checked++;
        });
        EXPECT_GT(checked, 100);
    }
}

struct FaultCase {
    const char* name;
    std::string program;
    const char* keys;
    uint64_t cycle;
    int micro_address;
    int mac1_address;  // -1 without a Mac-1 program
    int mac1_word;
};

std::string row_with_entry(int index, int value) {
    std::string row;
    for (int i = 0; i < 32; i++) row += std::to_string(i == index ? value : 0) + (i == 31 ? "\n" : " ");
    return row;
}

TEST_F(StepBack, AFaultKeepsWhatWasExecuting) {
    const FaultCase cases[] = {
        {"a read past memory, in subcycle 4", fault_program(), "F4", 4, 3, -1, 0},
        {"MAR changed in a read, in subcycle 3", micro_program({micro_row({.mar = 1, .rd = 1, .b = 1}),
                                                                 micro_row({.mar = 1, .rd = 1, .b = 1})},
                                                                registers_with({{1, 5}})),
         "F2 | F4", 2, 1, -1, 0},
        {"an A field past r15, in decoding", micro_program({row_with_entry(20, 2)}, registers_with({})), "F4", 1, 0,
         -1, 0},
        {"a Mac-1 instruction reads past memory",
         assembled(".include \"interpreter.mic\"\n.mac1\n LOCO 5\n LODD 100\n HALT\n.registers\nsp = 41\n"), "F4", 0,
         0, 1, 100},
    };
    for (const FaultCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::string dir = folder_with(test.program);
        RunResult result = run_mic1_in(dir, test.keys);
        ASSERT_EQ(result.status, 1) << result.err;
        ASSERT_EQ(last_fault.valid, 1);
        uint8_t expected_bits[MICRO_BITS];
        memcpy(expected_bits, &machine.store.bits[last_fault.micro_address * MICRO_BITS], MICRO_BITS);
        EXPECT_EQ(memcmp(last_fault.bits.bit, expected_bits, MICRO_BITS), 0);
        if (test.mac1_address < 0) {
            EXPECT_EQ(last_fault.cycle, test.cycle);
            EXPECT_EQ(last_fault.micro_address, test.micro_address);
            EXPECT_EQ(last_fault.mac1_valid, 0);
        } else {
            // The cycle is the interpreter's business; the log counts it.
            EXPECT_EQ(last_fault.cycle, log_cycles(result.log).size());
            EXPECT_EQ(last_fault.mac1_valid, 1);
            EXPECT_EQ(last_fault.mac1_address, test.mac1_address);
            EXPECT_EQ(last_fault.mac1_word_valid, 1);
            EXPECT_EQ(last_fault.mac1_word, test.mac1_word);
        }
    }
    // Outside the cycle loop there is nothing to name, even right after a
    // run that a fault ended inside it.
    run_mic1("Microinstructions\nx\n", "");
    EXPECT_EQ(last_fault.valid, 0);
    run_mic1_in(folder_with(fault_program()), "F4");
    ASSERT_EQ(last_fault.valid, 1);
    EXPECT_EQ(run_mic1(fault_program(), "", "x").status, 1);
    EXPECT_EQ(last_fault.valid, 0);
}

// The copy a replay starts from holds every section a pass runs on: each
// section, whatever it holds, comes back byte for byte, and the sections
// the run is known to need are among them.
TEST(PassStart, RestoringTheCopyRestoresEverySection) {
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> before, saved;
    for (int i = 0; i < pass_section_count(); i++) {
        const PassSection& section = pass_section(i);
        names.push_back(section.name);
        uint8_t* bytes = static_cast<uint8_t*>(section.live);
        before.emplace_back(bytes, bytes + section.size);
        for (size_t k = 0; k < section.size; k++) bytes[k] = uint8_t(k * 7 + i * 13 + 1);
    }
    save_pass_start();
    for (int i = 0; i < pass_section_count(); i++) {
        const PassSection& section = pass_section(i);
        uint8_t* bytes = static_cast<uint8_t*>(section.live);
        saved.emplace_back(bytes, bytes + section.size);
        memset(section.live, 0xA5, section.size);
    }
    restore_pass_start();
    for (int i = 0; i < pass_section_count(); i++) {
        const PassSection& section = pass_section(i);
        SCOPED_TRACE(section.name);
        EXPECT_EQ(memcmp(section.live, saved[i].data(), section.size), 0);
        memcpy(section.live, before[i].data(), section.size);
    }
    for (const char* needed : {"machine", "picture", "step control"})
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
    EXPECT_EQ(pass_section(0).live, static_cast<void*>(&machine));
}

}  // namespace
