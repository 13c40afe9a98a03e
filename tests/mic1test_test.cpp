// SPDX-License-Identifier: MIT
// mic1test: the test file's directives and their faults, and what a case
// run decides, in-process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "app/run_state.h"
#include "machine/machine.h"
#include "profile/profile.h"
#include "programfile/reader.h"
#include "test_support.h"
#include "tools/mic1test/grading.h"
#include "tools/mic1test/sheets.h"
#include "tools/mic1test/test_file.h"

namespace {

// Reports a parse failure with EXPECT rather than ASSERT, because ASSERT returns from the function
// without a value and this one must return a TestFile. After a failure the caller therefore goes
// on with whatever the parser left in the file, and callers that index cases depend on the text
// being valid.
TestFile parsed(const std::string& text) {
    TestFile file;
    std::string errors;
    EXPECT_TRUE(parse_test_file("t.tests", text, file, errors)) << text << "\n" << errors;
    return file;
}

// One bad test file and the complete error text it must give. The comparison is for equality, so
// the wording, the closing newline and the number of messages all count.
struct FaultCase {
    const char* text;
    const char* errors;
};

// Lines and columns count from 1, and indentation counts too: the indented sett stands at 2:3.
// Where something is missing, the column is the one just past what was read, so a bare test gives
// 1:5. Blanks at the end are stepped over first, so mac1 with three blanks after it gives 1:8 and
// not 1:5.
const FaultCase fault_cases[] = {
    {"frobnicate 3\ntest a\nexpect 22 = 1",
     "t.tests:1:1: error: unknown directive 'frobnicate' (test, set, expect, max-cycles, points, hidden, micro, mac1)\n"},
    {"test a\n  sett 20 = 1\n  expect 22 = 1",
     "t.tests:2:3: error: unknown directive 'sett' (test, set, expect, max-cycles, points, hidden, micro, mac1)\n"},
    {"test\nexpect 22 = 1", "t.tests:1:5: error: a case needs a name: test NAME\n"},
    {"test a\nexpect 22 = 1\ntest a\nexpect 22 = 2", "t.tests:3:6: error: a case named 'a' stands at line 1 already\n"},
    // Places.
    {"test a\nset 41 = 1\nexpect 22 = 1", "t.tests:2:5: error: address 41 is outside memory 0..40\n"},
    {"test a\nset 20..41 = 1\nexpect 22 = 1", "t.tests:2:9: error: address 41 is outside memory 0..40\n"},
    {"test a\nset 22..20 = 1\nexpect 22 = 1", "t.tests:2:5: error: the range 22..20 runs backwards\n"},
    {"test a\nset 20.. = 1\nexpect 22 = 1",
     "t.tests:2:9: error: expected the last address of the range, found '='\n"},
    {"test a\nset xy = 1\nexpect 22 = 1",
     "t.tests:2:5: error: no register is called 'xy' (r0..r15, pc, ac, sp, ir, tir, a..f)\n"},
    {"test a\nset r16 = 1\nexpect 22 = 1",
     "t.tests:2:5: error: no register is called 'r16' (r0..r15, pc, ac, sp, ir, tir, a..f)\n"},
    {"test a\nset 20, = 1\nexpect 22 = 1",
     "t.tests:2:9: error: expected an address 0..40 or a register, found '='\n"},
    {"test a\nset = 1\nexpect 22 = 1", "t.tests:2:5: error: expected an address 0..40 or a register, found '='\n"},
    // Values.
    {"test a\nset 20 = 65536\nexpect 22 = 1", "t.tests:2:10: error: value 65536 is outside -32768..65535\n"},
    {"test a\nset 20 = -32769\nexpect 22 = 1", "t.tests:2:10: error: value -32769 is outside -32768..65535\n"},
    {"test a\nset 20 = 0x10000\nexpect 22 = 1", "t.tests:2:10: error: value 0x10000 is outside -32768..65535\n"},
    {"test a\nset 20 = 12ab\nexpect 22 = 1",
     "t.tests:2:10: error: expected a value (-32768..65535, decimal or 0x hex), found '12ab'\n"},
    {"test a\nset 20 = 0x\nexpect 22 = 1",
     "t.tests:2:10: error: expected a value (-32768..65535, decimal or 0x hex), found '0x'\n"},
    {"test a\nset 20 1\nexpect 22 = 1", "t.tests:2:8: error: expected '=' and a value after the places, found '1'\n"},
    {"test a\nset 20 = 1 2\nexpect 22 = 1", "t.tests:2:12: error: expected the end of the line, found '2'\n"},
    // Expectations.
    {"test a\nexpect 22 not", "t.tests:2:11: error: expected '= VALUE', '= reference', 'unchanged', 'written' or 'not written', found 'not'\n"},
    {"test a\nexpect 22 written 3", "t.tests:2:19: error: expected the end of the line, found '3'\n"},
    {"points 0\ntest a\nexpect 22 = 1", "t.tests:1:8: error: points takes a number 1..1000000, found '0'\n"},
    {"test a\npoints 2x\nexpect 22 = 1", "t.tests:2:8: error: points takes a number 1..1000000, found '2x'\n"},
    {"hidden\ntest a\nexpect 22 = 1", "t.tests:1:1: error: hidden belongs to a case: put it after 'test NAME'\n"},
    {"test a\nhidden now\nexpect 22 = 1", "t.tests:2:8: error: expected the end of the line, found 'now'\n"},
    {"test a\nexpect 22", "t.tests:2:10: error: expected '= VALUE', '= reference', 'unchanged', 'written' or 'not written', found the end of the line\n"},
    {"test a\nexpect 22 same", "t.tests:2:11: error: expected '= VALUE', '= reference', 'unchanged', 'written' or 'not written', found 'same'\n"},
    {"test a\nexpect 22 = refrence",
     "t.tests:2:13: error: expected a value (-32768..65535, decimal or 0x hex), found 'refrence'\n"},
    {"test a\nexpect cycles < 5", "t.tests:2:15: error: expected '<=' and a number of cycles, found '<'\n"},
    {"test a\nexpect cycles <= lots", "t.tests:2:18: error: expected a number of cycles, found 'lots'\n"},
    {"test a\nexpect 22 unchanged now", "t.tests:2:21: error: expected the end of the line, found 'now'\n"},
    // The cap, the files, and the file as a whole.
    {"max-cycles 0\ntest a\nexpect 22 = 1",
     "t.tests:1:12: error: max-cycles takes a number of cycles, 1 or more, found '0'\n"},
    {"max-cycles\ntest a\nexpect 22 = 1",
     "t.tests:1:11: error: max-cycles takes a number of cycles, 1 or more, found the end of the line\n"},
    {"micro\ntest a\nexpect 22 = 1", "t.tests:1:6: error: micro needs the name of a program file or source\n"},
    {"mac1   \ntest a\nexpect 22 = 1", "t.tests:1:8: error: mac1 needs the name of a program file or source\n"},
    {"set 20 = 1\n# no case\n", "t.tests:1:1: error: no test case: a case starts with 'test NAME'\n"},
    {"", "t.tests:1:1: error: no test case: a case starts with 'test NAME'\n"},
    {"set 20 = 1\ntest a\n  set 21 = 2\ntest b\n  expect 22 = 1",
     "t.tests:2:1: error: case 'a' checks nothing: it has no expect and there is no common one\n"},
    {"test a\nset 20 = \x01\nexpect 22 = 1",
     "t.tests:2:10: error: expected a value (-32768..65535, decimal or 0x hex), found '\\x01'\n"},
    // Every fault of the file is told, each at its own line.
    {"test a\nset 99 = 1\nset 20 = 99999\nexpect 22 = 1",
     "t.tests:2:5: error: address 99 is outside memory 0..40\n"
     "t.tests:3:10: error: value 99999 is outside -32768..65535\n"},
};

TEST(Mic1testParser, EveryFaultIsNamedAtItsLineAndColumn) {
    for (const FaultCase& c : fault_cases) {
        // A new file and error string for each row, so nothing left by one row can help or spoil
        // the next.
        TestFile file;
        std::string errors;
        EXPECT_FALSE(parse_test_file("t.tests", c.text, file, errors)) << c.text;
        // The input text is printed on a mismatch, since the loop would otherwise not tell which
        // row failed.
        EXPECT_EQ(errors, c.errors) << c.text;
    }
}

TEST(Mic1testParser, DirectivesSetAndExpectWordsAndRegisters) {
    // The input mixes forms that must not disturb parsing: a byte order mark before the first
    // line, CRLF endings beside LF ones, comments after a directive and after a case name, a
    // directive in capitals, and places given as a list, as a range and as both together.
    TestFile file = parsed(
        "\xEF\xBB\xBF# common\r\n"
        "max-cycles 500\n"
        "set 22 = -7   # a sentinel\n"
        "expect 0..2, 39 unchanged\n"
        "micro interp.D\n"
        "test first case # with a comment\n"
        "  set 20, 21 = 0xFFFF\n"
        "  set ac = 65535\n"
        "  SET r5 = -32768\n"
        "  expect 22 = 60\n"
        "  expect tir = reference\n"
        "  expect cycles <= 400\n"
        "  mac1 /abs/student.D\n"
        "test second\n"
        "  max-cycles 7\n"
        "  set 22 = 1\n"
        "  expect 1 = 5\n");
    // The references below index cases 0 and 1, so a wrong count has to stop the test here.
    ASSERT_EQ(file.cases.size(), 2u);
    const TestCase& first = file.cases[0];
    EXPECT_EQ(first.name, "first case");
    EXPECT_EQ(first.line, 6);
    // The case has three set lines of its own. The common set of word 22 reaches its settings but
    // is not listed among its inputs.
    ASSERT_EQ(first.inputs.size(), 3u);
    // An input keeps the number as it was spelled in the file, here in hex, but loses the blanks
    // around the comma and the equals sign.
    EXPECT_EQ(first.inputs[0], "20,21=0xFFFF");
    EXPECT_EQ(first.inputs[1], "ac=65535");
    const CaseSettings& s = first.settings;
    EXPECT_EQ(s.max_cycles, 500u);
    // Nothing in the first case sets word 22, so this value comes from the common part.
    EXPECT_TRUE(s.word_set[22] && s.word_value[22] == -7);
    // Words are signed 16-bit values. The upper half of the accepted range wraps: 0xFFFF is 65535,
    // and 65535 - 65536 = -1. One value goes to both places of the list.
    EXPECT_TRUE(s.word_set[20] && s.word_value[20] == -1 && s.word_value[21] == -1);
    // The name ac is register 1, so a named register and its rN form share one slot. The decimal
    // 65535 wraps to -1 just as the hex form does.
    EXPECT_TRUE(s.register_set[1] && s.register_value[1] == -1);
    EXPECT_TRUE(s.register_set[5] && s.register_value[5] == -32768);
    EXPECT_FALSE(s.word_set[23]);
    // A range includes both of its ends, and a list may hold a range and a single address: 0..2,
    // 39 covers words 0, 1, 2 and 39.
    for (int i : {0, 1, 2, 39}) EXPECT_EQ(s.word_expect[i].kind, EXPECT_UNCHANGED) << i;
    // Word 3 lies just past the range and must stay unchecked.
    EXPECT_EQ(s.word_expect[3].kind, EXPECT_NONE);
    EXPECT_EQ(s.word_expect[22].kind, EXPECT_VALUE);
    EXPECT_EQ(s.word_expect[22].value, 60);
    // The name tir is register 4.
    EXPECT_EQ(s.register_expect[4].kind, EXPECT_REFERENCE);
    EXPECT_TRUE(s.cycles_checked && s.cycles_at_most == 400);
    // The test file's own name, t.tests, has no directory part, so the program's name comes
    // through as written.
    EXPECT_EQ(s.micro_file, "interp.D");
    // An absolute path is kept whole and is not joined to the test file's directory.
    EXPECT_EQ(s.mac1_file, "/abs/student.D");
    // The line of the expectation that asks for the reference, counted over the whole file: the
    // case starts at 6, three sets and one expect follow, and the reference line is 11.
    EXPECT_EQ(file.reference_line, 11);

    // The second case's own directives win over the common ones.
    const CaseSettings& t = file.cases[1].settings;
    EXPECT_EQ(t.max_cycles, 7u);
    // The common -7 is replaced by the case's own 1.
    EXPECT_EQ(t.word_value[22], 1);
    // Overriding works place by place. The common range covered words 0 to 2, and the case's
    // expect takes over word 1 while word 0 keeps the common check.
    EXPECT_EQ(t.word_expect[1].kind, EXPECT_VALUE);
    EXPECT_EQ(t.word_expect[0].kind, EXPECT_UNCHANGED);
    // Settings of the first case must not leak into the second: its cycle limit and its mac1 file
    // are absent here, though its name stands earlier in the file.
    EXPECT_FALSE(t.cycles_checked);
    EXPECT_TRUE(t.mac1_file.empty());
}

TEST(Mic1testParser, ALaterDirectiveReplacesAnEarlierOneForThePlace) {
    TestFile file = parsed(
        "test a\n"
        "  set 20 = 1\n"
        "  set 20 = 2\n"
        "  expect 22 = 5\n"
        "  expect 22 unchanged\n");
    const CaseSettings& s = file.cases[0].settings;
    EXPECT_EQ(s.word_value[20], 2);
    // The kind of check is replaced as well as its value, so a place has one final-value check at
    // a time and the earlier = 5 is gone.
    EXPECT_EQ(s.word_expect[22].kind, EXPECT_UNCHANGED);
    // Without a max-cycles anywhere a runaway still ends.
    EXPECT_EQ(s.max_cycles, DEFAULT_MAX_CYCLES);
}

TEST(Mic1testParser, FilesAreFoundBesideTheTestFile) {
    TestFile file;
    std::string errors;
    // Parsing has to succeed before case 0 is indexed below.
    ASSERT_TRUE(parse_test_file("course/week3/t.tests", "micro interp.D\ntest a\nexpect 22 = 1\n", file, errors));
    // A relative program name is taken from the test file's directory, not from the working
    // directory: course/week3/ plus interp.D.
    EXPECT_EQ(file.cases[0].settings.micro_file, "course/week3/interp.D");
}

// A small program of its own: word 22 := word 20 + word 21 in four
// microinstructions, then a read of the address in register a.
ProgramImage adder() {
    Assembly assembly;
    std::string errors;
    // A memory access takes two microinstructions in a row, which is why rd and wr are repeated.
    // The reads of words 20 and 21 end in rows 1 and 3, row 4 adds, and the write ends in row 6.
    // The rows run straight through, so the program takes 7 cycles, the number the run tests rely
    // on.
    bool ok = assemble_text("adder.mic",
                            ".micro\n"
                            "mar := b; rd;\n"
                            "rd;\n"
                            "c := mbr; mar := d; rd;\n"
                            "rd;\n"
                            "c := c + mbr;\n"
                            "mar := a; mbr := c; wr;\n"
                            "wr;\n"
                            ".registers\n"
                            "a = 22\n"
                            "b = 20\n"
                            "d = 21\n",
                            assembly, errors);
    EXPECT_TRUE(ok) << errors;
    ProgramImage image;
    image_of_assembly(assembly, image);
    return image;
}

TEST(Mic1testRun, ACaseRunsTheMachineAndIsJudgedByItsChecks) {
    ProgramImage image = adder();
    // The operands go straight into the image, as run_program takes no test case. A set directive
    // in a parsed case has no effect on these runs.
    image.memory[20] = 5;
    image.memory[21] = 7;
    CaseRun run;
    run_program(image, 100, run);
    EXPECT_EQ(run.ending, RUN_ENDED);
    // Seven rows, one cycle for each.
    EXPECT_EQ(run.cycles, 7u);
    EXPECT_EQ(run.memory[22], 12);

    // The set line matches the operand already in the image and serves here for the text that
    // case_line shows. The expectations are chosen so that two fail, 12 against 13 and 7 cycles
    // against 6, while the check on word 0 holds.
    TestFile file = parsed("test sum\nset 20 = 5\nexpect 22 = 13\nexpect cycles <= 6\nexpect 0 unchanged\n");
    CaseResult result;
    judge_case(file.cases[0].settings, run, nullptr, result);
    EXPECT_FALSE(result.passed);
    // Failing checks are joined with a semicolon, places before cycles. The check that holds adds
    // nothing to the message.
    EXPECT_EQ(result.message, "word 22 is 12, expected 13; took 7 cycles, expected at most 6");
    // The line shows the case's inputs in parentheses between its name and the message, so a
    // failure can be understood without opening the test file.
    EXPECT_EQ(case_line(file.cases[0], result),
              "FAIL sum (20=5): word 22 is 12, expected 13; took 7 cycles, expected at most 6");

    // A fault ends the case, not the process, and counts its cycle.
    image.registers[10] = 60;  // a: the write goes outside memory
    // The same CaseRun is used again, so run_program must replace the ending, cycles and message
    // of the run before.
    run_program(image, 100, run);
    EXPECT_EQ(run.ending, RUN_FAULT);
    EXPECT_EQ(run.cycles, 7u);
    // Row 5 puts 60 into the address register in cycle 6, but the address is refused when the
    // write completes, in cycle 7. Cycles count from 1 and microinstructions from 0, so cycle 7 is
    // microinstruction 6.
    EXPECT_EQ(run.message, "cycle 7, microinstruction 6: Memory address 60 is outside memory 0 to 40");

    // The cap ends a run that has not ended; one that ends on the cap passes.
    image.registers[10] = 22;
    // A cap of 6 is one short of the seven cycles the program needs, and the next run has a cap of
    // exactly 7. The pair pins the boundary: reaching the cap is allowed, needing more is not.
    run_program(image, 6, run);
    EXPECT_EQ(run.ending, RUN_RUNAWAY);
    EXPECT_EQ(run.message, "did not end within 6 cycles");
    run_program(image, 7, run);
    EXPECT_EQ(run.ending, RUN_ENDED);
}

// The page's Check grades while the page's run waits, in the same
// program: a grading run, profiled or not, faulting or not, and a program
// file the reader refuses leave the program's run's sections as they were.
TEST(Mic1testRun, GradingLeavesTheProgramsRunAlone) {
    ProgramImage image = adder();
    // Global state is filled first with values that stand out, so that a run which clears or
    // overwrites it cannot go unnoticed.
    profile_on = 1;
    // Every word but the first gets a nonzero value of its own, up to 40 * 7 = 280, so both a
    // cleared and a moved word would show.
    for (int i = 0; i < MEMORY_WORDS; i++) machine.memory[i] = Word(i * 7);
    machine.store.micro_count = 3;
    profile_start(machine.store, machine.memory, machine.registers, false);
    // Set after profile_start, so that a start in between cannot replace the number the comparison
    // looks for.
    profile.cycles = 1234;
    program_file_place = ProgramFilePlace{true, 3, 4, "the run's own"};
    last_fault = FaultContext{};
    last_fault.valid = 1;
    last_fault.cycle = 99;
    static MachineState machine_before;
    static Profile profile_before;
    // The copies are taken once all the setup is done and before the first grading run. A change
    // to the globals between here and the comparisons would be blamed on grading.
    machine_before = machine;
    profile_before = profile;
    ProgramFilePlace place_before = program_file_place;
    FaultContext fault_before = last_fault;
    uint32_t pass_before = profile_pass;
    uint64_t furthest_before = profile_furthest_cycle();

    CaseRun run;
    // The first run ends normally and is profiled. The one after it faults and is not, so both
    // ways out of a run are covered.
    run_program(image, 100, run, false, 0, true);
    EXPECT_EQ(run.ending, RUN_ENDED);
    // The graded run counts into a profile of its own, reached through case_profile, and not into
    // the global one holding 1234.
    EXPECT_EQ(case_profile().cycles, run.cycles);
    image.registers[10] = 60;  // a fault
    run_program(image, 100, run, true, 0, false);
    EXPECT_EQ(run.ending, RUN_FAULT);
    std::string dir = make_temp_dir();
    // The reader refuses this text. Reading and refusing a program file are the steps that could
    // disturb program_file_place and last_fault.
    write_file(dir + "/bad.D", "7\n1 2\n");
    ProgramCache cache;
    EXPECT_FALSE(load_program(cache, dir + "/bad.D").loaded);

    // Comparing bytes covers all the fields at once, including ones added to these structures
    // later.
    EXPECT_EQ(memcmp(&machine, &machine_before, sizeof machine), 0);
    EXPECT_EQ(memcmp(&profile, &profile_before, sizeof profile), 0);
    EXPECT_EQ(profile_pass, pass_before);
    EXPECT_EQ(profile_furthest_cycle(), furthest_before);
    EXPECT_EQ(memcmp(&program_file_place, &place_before, sizeof place_before), 0);
    EXPECT_EQ(memcmp(&last_fault, &fault_before, sizeof fault_before), 0);
    // These are globals of the test process, so they are put back for tests that run later in the
    // same process.
    profile_on = 0;
    machine = MachineState{};
    program_file_place = ProgramFilePlace{};
    last_fault = FaultContext{};
}

// Written and not written look at the stores of the run, whatever the
// final value; points and hidden go with the case, a case's own over the
// common ones.
TEST(Mic1testRun, WrittenAndNotWrittenSeeTheStores) {
    // The common part asks for no store to 23, a store to 22 and none to r1. The first case adds a
    // check of the value of 22, and the second turns the rule for 22 round and adds one for 24.
    TestFile file = parsed(
        "points 2\nexpect 23 not written\nexpect 22 written\nexpect r1 not written\n"
        "test stores\n  expect 22 = 0\ntest own\n  points 5\n  hidden\n  expect 22 not written\n  expect 24 written\n");
    ASSERT_EQ(file.cases.size(), 2u);
    EXPECT_TRUE(file.scored);
    EXPECT_EQ(file.cases[0].settings.points, 2);
    EXPECT_FALSE(file.cases[0].settings.hidden);
    EXPECT_EQ(file.cases[1].settings.points, 5);
    EXPECT_TRUE(file.cases[1].settings.hidden);
    EXPECT_EQ(file.cases[1].settings.word_writes[22], WRITE_NEVER);
    // The case says nothing of word 23, so the common rule still holds for it.
    EXPECT_EQ(file.cases[1].settings.word_writes[23], WRITE_NEVER);
    EXPECT_EQ(file.cases[1].settings.word_writes[24], WRITE_SOME);
    // The case's check of the final value of 22 leaves the common written rule in place, because
    // value checks and store checks are kept apart for each word.
    EXPECT_EQ(file.cases[0].settings.word_writes[22], WRITE_SOME);
    // A store of 0 into word 22 (which holds 0), then of 0 into 23, by
    // microinstructions 0..1 and 2..3.
    Assembly assembly;
    std::string errors;
    ASSERT_TRUE(assemble_text("w.mic", ".micro\nmar := a; wr;\nwr;\nmar := b; wr;\nwr;\n.registers\na = 22\nb = 23\n",
                              default_include_path(), assembly, errors))
        << errors;
    ProgramImage image;
    image_of_assembly(assembly, image);
    CaseRun run;
    CaseResult result;
    run_program(image, 100, run, true);
    judge_case(file.cases[0].settings, run, nullptr, result);
    // The final value of word 22 is 0, as expected, and it was stored to, so the one fault is the
    // store to 23. It counts when the second wr completes, in cycle 4, even though it changes
    // nothing.
    EXPECT_EQ(result.message, "word 23 was written in cycle 4 (microinstruction 3), though the test says not written");
    judge_case(file.cases[1].settings, run, nullptr, result);
    // The same run judged by the other case. Faults are listed by rising address, and a word that
    // was never stored to has no cycle to name.
    EXPECT_EQ(result.message,
              "word 22 was written in cycle 2 (microinstruction 1), though the test says not written; word 23 was "
              "written in cycle 4 (microinstruction 3), though the test says not written; word 24 was never written, "
              "though the test says written");
    // A cycle that faults stores nothing.
    ASSERT_TRUE(assemble_text("f.mic", ".micro\nmar := a; wr;\nwr; mbr := a;\n.registers\na = 23\n", default_include_path(),
                              assembly, errors))
        << errors;
    image_of_assembly(assembly, image);
    run_program(image, 100, run, true);
    // The second row loads the MBR while the write is still under way, which is the fault, and the
    // write does not complete.
    EXPECT_EQ(run.ending, RUN_FAULT);
    // The run before stored into word 23 in the same CaseRun, so the 0 also shows that run_program
    // starts the record of stores afresh.
    EXPECT_EQ(run.word_written[23], 0u);
}

TEST(Mic1testSheets, NamesFromHandInsStayInsideTheirFields) {
    TestFile file = parsed("test a, \"quoted\"\nexpect 22 = 1\ntest b\nexpect 22 = 1\n");
    std::vector<HandinResults> handins(1);
    handins[0].name = "=cmd|x.mic";
    CaseResult failed = {};
    failed.ran = true;
    failed.cycles = 3;
    failed.message = "word 22 is 0, expected 1";
    // The passing result is a copy of the failing one, so the two share their 3 cycles and differ
    // in verdict and message.
    CaseResult passed = failed;
    passed.passed = true;
    passed.message = "";
    // Results are matched to the file's cases by position, so they must stand in the file's order.
    handins[0].cases = {failed, passed};
    // A field with a comma or a quote is put in quotes and its inner quotes are doubled. The
    // hand-in's name starts with an equals sign and gets an apostrophe in front, so a spreadsheet
    // takes it as text. A pass leaves the last field empty.
    EXPECT_EQ(csv_sheet(file, handins),
              "hand-in,case,result,cycles,message\r\n"
              "'=cmd|x.mic,\"a, \"\"quoted\"\"\",FAIL,3,\"word 22 is 0, expected 1\"\r\n"
              "'=cmd|x.mic,b,PASS,3,\r\n");
    handins[0].name = "<a&b>\xFF.mic";
    std::string xml = junit_sheet(file, handins);
    // The markup characters are escaped, and the byte 0xFF, which is no UTF-8, becomes a question
    // mark. Of the two cases one failed, hence the two counts.
    EXPECT_NE(xml.find("<testsuite name=\"&lt;a&amp;b&gt;?.mic\" tests=\"2\" failures=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("name=\"a, &quot;quoted&quot;\">\n      <failure message=\"word 22 is 0, expected 1\"/>"),
              std::string::npos)
        << xml;
}

// Whatever bytes a name or a message holds, the JUnit file stays XML 1.0:
// each character it cannot hold, and each byte that is no UTF-8, is one '?'.
TEST(Mic1testSheets, JUnitHoldsOnlyWhatXmlAllows) {
    // The literals are split before a b because a hex escape takes in all the hex digits that
    // follow, and b is one of them.
    struct {
        const char* name;
        // A well-formed character that XML forbids gives one mark, so the three bytes of U+FFFE
        // become one. Bytes that form no valid character give one each, so the three of a
        // surrogate become three.
        const char* shown;
    } cases[] = {
        {"a\xEF\xBF\xBE" "b", "a?b"},          // U+FFFE
        {"a\xEF\xBF\xBF" "b", "a?b"},          // U+FFFF
        {"a\xED\xA0\x80" "b", "a???b"},        // a surrogate
        {"a\xC0\xAF" "b", "a??b"},             // a short form of '/'
        {"a\xE0\x80\xAF" "b", "a???b"},        // another
        {"a\xF4\x90\x80\x80" "b", "a????b"},   // past U+10FFFF
        {"a\x01\x1B\r\x7F" "b", "a???\x7F" "b"},  // C0 controls; DEL is allowed
        {"a\xE2\x82", "a??"},                  // cut off
        {"\xEF\xBF\xBD\xF0\x9F\x98\x80\xE4\xB8\xAD", "\xEF\xBF\xBD\xF0\x9F\x98\x80\xE4\xB8\xAD"},  // kept
    };
    TestFile file = parsed("test a\nexpect 22 = 1\n");
    for (const auto& c : cases) {
        std::vector<HandinResults> handins(1);
        handins[0].name = c.name;
        // The zeroed result has passed false, which makes the sheet write the failure element
        // whose message is checked below.
        CaseResult failed = {};
        failed.message = std::string("goto ") + c.name;
        handins[0].cases = {failed};
        std::string xml = junit_sheet(file, handins);
        // The closing quote is part of the searched text, so a stray byte left after the shown
        // name would fail the check.
        EXPECT_NE(xml.find(std::string("<testsuite name=\"") + c.shown + "\""), std::string::npos) << xml;
        EXPECT_NE(xml.find(std::string("message=\"goto ") + c.shown + "\""), std::string::npos) << xml;
    }
}

TEST(Mic1testSheets, EveryCsvFieldThatLooksLikeAFormulaIsText) {
    struct {
        const char* value;
        // A field gets an apostrophe when it starts with an equals sign, plus, minus, at sign, tab
        // or carriage return, or has one of these after leading blanks. The same signs further in,
        // as in a=b, do no harm. Quoting is decided separately, so the field with a carriage
        // return gets both.
        const char* field;
    } cases[] = {
        {"=cmd|' -C calc'!A0.mic:1:1: error", "'=cmd|' -C calc'!A0.mic:1:1: error"},
        {"+1", "'+1"},
        {"-2+3 x.mic", "'-2+3 x.mic"},
        {"@sum", "'@sum"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"  =1", "'  =1"},
        {"\tplain", "'\tplain"},
        {"word 22 is -7, expected 60", "\"word 22 is -7, expected 60\""},
        {"a=b", "a=b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.value), c.field) << c.value;
}

TEST(Mic1testSheets, ShownNamesCannotForgeOrTurnALine) {
    struct {
        const char* name;
        // A line feed stays visible as a backslash and an n, so a name cannot start an output line
        // of its own. Other controls, marks that change the text direction and bytes that are no
        // UTF-8 become one question mark each, while ordinary accented and Chinese characters
        // pass.
        const char* shown;
    } cases[] = {
        {"a\nrob.mic: PASS", "a\\nrob.mic: PASS"},
        {"a\rb\x1B[2Kc\x7F", "a?b?[2Kc?"},
        {"a\xC2\x9B" "2Kb\xC2\x80\xC2\x9F", "a?2Kb??"},  // C1 controls, CSI among them
        {"a\xE2\x80\xAE" "cim.exe", "a?cim.exe"},      // right-to-left override
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "????????"},
        {"a\x9B" "b\xFF", "a?b?"},  // bytes that are no UTF-8
        {"caf\xC3\xA9 \xE2\x80\x94 \xE4\xB8\xAD.mic", "caf\xC3\xA9 \xE2\x80\x94 \xE4\xB8\xAD.mic"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_text(c.name), c.shown) << c.name;
}

// The duplicate-name check looks a name up, it does not walk the earlier
// cases: 200,000 cases parse in a small fraction of what a walk would take.
TEST(Mic1testParser, ManyCasesParseInLinearTime) {
    std::string text;
    for (int k = 0; k < 200000; k++) text += "test case " + std::to_string(k) + "\n  expect 22 = 1\n";
    // A steady clock, because an adjustment of the system time must not change the measured span.
    auto start = std::chrono::steady_clock::now();
    TestFile file;
    std::string errors;
    // One repeated name is added at the end, where a search through the earlier cases would be
    // longest, and it makes the parse fail.
    EXPECT_FALSE(parse_test_file("t.tests", text + "test case 7\n  expect 22 = 1\n", file, errors));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Case 7 stands at 2 * 7 + 1 = 15, and the repeat comes after 400000 lines.
    EXPECT_EQ(errors, "t.tests:400001:6: error: a case named 'case 7' stands at line 15 already\n");
    // The bound is loose, so that a slow or busy machine still passes.
    EXPECT_LT(seconds, 15.0);
}

}  // namespace
