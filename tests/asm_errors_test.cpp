// SPDX-License-Identifier: MIT
// mic1asm: every fault is a message with file, line and column, and no
// program file comes out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

// Feeds faulty sources to the assembler and compares the text it reports, whole wherever one exact
// answer is expected. The earlier tests call the assembler in this process, on strings under the
// made-up name e.mic or on files in a temporary folder. The last three run the built mic1asm
// through the shell and check its exit status, its standard error and the files it leaves, so the
// tool must be built before they run. This helper serves sources that must be refused: its check
// does not stop the test, so the messages are returned for comparison even when the assembly
// unexpectedly succeeds.
std::string errors_of(const std::string& source) {
    Assembly assembly;
    std::string errors;
    bool ok = assemble_text("e.mic", source, assembly, errors);
    // Prints the source on a failure, since the callers' own comparisons show only the messages or
    // come from a loop.
    EXPECT_FALSE(ok) << source;
    return errors;
}

// One source and the exact text it must produce. Both are stored without their last newline, which
// the loops over the cases add to each, so a row that ends in one would be compared with one too
// many.
struct FaultCase {
    // May hold several lines separated by \n; the message's line number counts from 1 over all of
    // them, section names included.
    const char* source;
    // Compared as a whole, so it carries the e.mic name, the line, the column and any hint in
    // parentheses. Where a source earns several messages they are joined by \n in the order they
    // are reported.
    const char* message;
};

const FaultCase fault_cases[] = {
    // Registers and operands.
    {"ac := foo", "e.mic:1:7: error: unknown register 'foo'"},
    {"ac := r16", "e.mic:1:7: error: unknown register 'r16'"},
    {"ac := pc + 2", "e.mic:1:12: error: unknown register '2' (the constant registers are 0, 1 and -1)"},
    {"foo := pc", "e.mic:1:1: error: unknown register 'foo'"},
    // A name one slip from known ones is named; a short or far one is not.
    {"acc := pc", "e.mic:1:1: error: unknown register 'acc' (did you mean ac?)"},
    {"ac := amsk", "e.mic:1:7: error: unknown register 'amsk' (did you mean amask?)"},
    {"ac := smaks", "e.mic:1:7: error: unknown register 'smaks' (did you mean smask?)"},
    {"ac := tri", "e.mic:1:7: error: unknown register 'tri' (did you mean tir?)"},
    {"ac := sb", "e.mic:1:7: error: unknown register 'sb' (did you mean sp or b?)"},
    {"ac := g", "e.mic:1:7: error: unknown register 'g'"},
    {"ac := x1", "e.mic:1:7: error: unknown register 'x1'"},
    {".registers\nPCC = 1", "e.mic:2:1: error: unknown register 'PCC' (did you mean pc?)"},
    {".mac1\nLOAD 3", "e.mic:2:1: error: expected a Mac-1 instruction or .word, found 'LOAD' (did you mean LODD?)"},
    {".mac1\nlod 3", "e.mic:2:1: error: expected a Mac-1 instruction or .word, found 'lod' (did you mean LODD or LODL?)"},
    {".mac1\nHLAT", "e.mic:2:1: error: expected a Mac-1 instruction or .word, found 'HLAT' (did you mean HALT?)"},
    {".mac1\nPUSHI", "e.mic:2:1: error: expected a Mac-1 instruction or .word, found 'PUSHI' (did you mean PSHI or PUSH?)"},
    {"ac := mar", "e.mic:1:7: error: 'mar' is no ALU input (expected a register or mbr)"},
    {"ac pc", "e.mic:1:3: error: expected ':=' after 'ac', found 'pc'"},
    {"jump 3", "e.mic:1:1: error: expected a statement (an assignment, rd, wr, goto, if, nop), found 'jump'"},
    {"ac := pc +", "e.mic:1:11: error: expected a register or mbr, found the end of the line"},
    {"ac := \xC3\xA4", "e.mic:1:7: error: expected a register or mbr, found '\xC3\xA4'"},
    {"ac := pc + sp + 1", "e.mic:1:15: error: expected ';' or the end of the line, found '+'"},
    {"ac := band(pc sp)", "e.mic:1:15: error: expected ',' between the operands of band, found 'sp'"},
    {"ac := inv(pc", "e.mic:1:13: error: expected ')', found the end of the line"},
    {"ac := lshift(rshift(pc))", "e.mic:1:14: error: only one shift fits in a microinstruction"},
    {"ac := mbr + mbr", "e.mic:1:13: error: only one ALU input can be mbr (the other one is the B bus)"},
    // The ALU only adds: a subtraction is told how to add instead.
    {"d := d - 1",
     "e.mic:1:8: error: expected ';' or the end of the line, found '-' (the ALU has no subtraction: add the "
     "constant register -1 instead, as in d + (-1))"},
    {"ac := rshift(ac -1)",
     "e.mic:1:17: error: expected ')', found '-' (the ALU has no subtraction: add the constant register -1 "
     "instead, as in ac + (-1))"},
    {"ac := ac - a",
     "e.mic:1:10: error: expected ';' or the end of the line, found '-' (the ALU has no subtraction: add the "
     "negative instead; -1 is the one negative constant register, and -y is inv(y) + 1)"},
    {"ac := ac * a", "e.mic:1:10: error: expected ';' or the end of the line, found '*'"},
    // One C bus, one A bus, one B bus.
    {"ac := pc; sp := pc", "e.mic:1:11: error: two registers written: ac and sp (the C bus goes into one register)"},
    {"alu := pc; ac := sp",
     "e.mic:1:12: error: two different registers on the A bus: pc and sp (the C bus carries one value)"},
    {"ac := pc; mbr := sp",
     "e.mic:1:11: error: mbr and ac are given different values, but the MBR is loaded from the C bus"},
    {"mbr := pc; ac := sp + 1",
     "e.mic:1:12: error: mbr and ac are given different values, but the MBR is loaded from the C bus"},
    {"mar := sp; ac := pc + ir", "e.mic:1:12: error: two different registers on the B bus: sp (mar := sp) and ir"},
    {"mar := sp; mar := pc",
     "e.mic:1:12: error: two different registers on the B bus: sp and pc (mar is loaded from the B bus)"},
    {"mar := pc + 1", "e.mic:1:8: error: mar is loaded from the B bus: mar := takes a register"},
    {"mar := mbr", "e.mic:1:8: error: mar is loaded from the B bus: mar := takes a register"},
    {"alu := inv(pc); ac := pc",
     "e.mic:1:17: error: two different ALU functions: inv and pass (the C bus carries one value)"},
    {"ac := lshift(pc); alu := rshift(pc)",
     "e.mic:1:19: error: two different shifts: lshift and rshift (the C bus carries one value)"},
    {"alu := mbr; ac := pc",
     "e.mic:1:13: error: the left ALU input cannot be both mbr and pc (the C bus carries one value)"},
    // Jumps and labels.
    {"goto 256", "e.mic:1:6: error: jump target out of range 0..255: 256"},
    {"goto -1", "e.mic:1:6: error: jump target out of range 0..255: -1"},
    {"goto nowhere", "e.mic:1:6: error: undefined label 'nowhere'"},
    {"goto 1; goto 2", "e.mic:1:9: error: a microinstruction can jump only once (it has one COND and ADDR field)"},
    {"if x then goto 3", "e.mic:1:4: error: expected 'n' or 'z' after 'if', found 'x'"},
    {"if n goto 3", "e.mic:1:6: error: expected 'then' after 'n', found 'goto'"},
    {"if n then 3", "e.mic:1:11: error: expected 'goto' after 'then', found '3'"},
    {"x: nop\n  x: nop", "e.mic:2:3: error: label 'x' is already defined at e.mic:1:1"},
    {"loop: nop\n.mac1\nJUMP loop",
     "e.mic:3:6: error: undefined label 'loop' (a microprogram label is no memory address)"},
    {"goto x\n.mac1\nx: HALT", "e.mic:1:6: error: undefined label 'x' (a Mac-1 or data label cannot be a jump target)"},
    // Raw rows.
    {"fields cond=4", "e.mic:1:13: error: field cond out of range 0..3: 4"},
    {"fields addr=256", "e.mic:1:13: error: field addr out of range 0..255: 256"},
    {"fields foo=1",
     "e.mic:1:8: error: expected a field name (amux, cond, alu, sh, mbr, mar, rd, wr, enc, c, b, a, addr), found 'foo'"},
    {"fields c=1 c=2", "e.mic:1:12: error: field c is given twice"},
    {"fields c", "e.mic:1:9: error: expected '=' after c, found the end of the line"},
    {"fields c=1; rd", "e.mic:1:1: error: fields and bits stand alone: no other statement in their microinstruction"},
    {"bits 0 1", "e.mic:1:9: error: bits takes exactly 32 entries, found 2"},
    {"bits 300", "e.mic:1:6: error: bits entry out of range 0..255: 300"},
    // Mac-1 program, data, registers.
    {".mac1\nLODD 4096", "e.mic:2:6: error: LODD operand out of range 0..4095: 4096"},
    {".mac1\nLOCO -1", "e.mic:2:6: error: LOCO operand out of range 0..4095: -1"},
    {".mac1\nINSP 256", "e.mic:2:6: error: INSP operand out of range 0..255: 256"},
    {".mac1\nPUSH 3", "e.mic:2:6: error: PUSH takes no operand, found '3'"},
    {".mac1\nLODD", "e.mic:2:5: error: LODD needs an operand (a number 0..4095 or a label)"},
    {".mac1\nFOO 3", "e.mic:2:1: error: expected a Mac-1 instruction or .word, found 'FOO'"},
    {".mac1\nLODD x y", "e.mic:2:8: error: expected the end of the line after the operand, found 'y'"},
    {".mac1\nLODD nowhere", "e.mic:2:6: error: undefined label 'nowhere'"},
    {".mac1\n.word 65536", "e.mic:2:7: error: .word value out of range -32768..65535: 65536"},
    {".data\n.word -32769", "e.mic:2:7: error: .word value out of range -32768..65535: -32769"},
    {".data\n5", "e.mic:2:1: error: expected .word in the .data section, found '5'"},
    {".registers\nsp 40", "e.mic:2:4: error: expected '=' after sp, found '40'"},
    {".registers\nzz = 40", "e.mic:2:1: error: unknown register 'zz'"},
    {".registers\nsp = 70000", "e.mic:2:6: error: register value out of range -32768..65535: 70000"},
    {".registers\nsp = 1\nr2 = 2", "e.mic:3:1: error: register r2 is already set at e.mic:2:1"},
    {".registers\nx: sp = 1", "e.mic:2:1: error: a label cannot stand in the .registers section"},
    // Sections and files.
    {".mac1\nHALT\n.micro",
     "e.mic:3:1: error: .micro cannot follow .mac1 (the sections go .micro, .mac1, .data, .registers)"},
    {".mac1 junk", "e.mic:1:7: error: expected the end of the line after the section name, found 'junk'"},
    {".frob", "e.mic:1:1: error: unknown directive '.frob'"},
    {".include missing.mic",
     "e.mic:1:10: error: expected a file name in double quotes after .include, found 'missing'"},
    {".include \"/nonexistent/x.mic\"", "e.mic:1:10: error: cannot read the included file '/nonexistent/x.mic'"},
};

// Every row is checked even after one fails, because the expectations do not end the test.
// Equality of the whole text also catches a second, unwanted message for the same source.
TEST(AsmErrors, EachFaultHasItsMessage) {
    for (const FaultCase& test : fault_cases)
        EXPECT_EQ(errors_of(std::string(test.source) + "\n"), std::string(test.message) + "\n") << test.source;
}

// Builds sources of many equal lines; the line must bring its own newline, and a count of zero
// gives an empty string.
std::string repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += line;
    return text;
}

// First fills each area exactly to its limit, 120 microinstructions, 20 Mac-1 instructions and 21
// data words, which must be accepted, then goes over each limit separately. Without the accepted
// case, a limit that is one too low could pass unnoticed.
TEST(AsmErrors, LimitsOfTheProgramFile) {
    Assembly assembly;
    std::string errors;
    // Calls the assembler directly, since errors_of expects a refusal.
    EXPECT_TRUE(assemble_text("e.mic", repeated("nop\n", 120) + ".mac1\n" + repeated("HALT\n", 20) + ".data\n" +
                                           repeated(".word 1\n", 21),
                              assembly, errors))
        << errors;
    EXPECT_EQ(errors_of(repeated("nop\n", 122)),
              "e.mic:121:1: error: too many microinstructions: the control store holds 120\n");
    EXPECT_EQ(errors_of(".mac1\n" + repeated("HALT\n", 21)),
              "e.mic:22:1: error: too many Mac-1 instructions: the program holds 20 (words 0..19)\n");
    EXPECT_EQ(errors_of(".data\n" + repeated(".word 1\n", 20) + ".word 1, 2\n"),
              "e.mic:22:10: error: too many data words: the data area holds 21 (words 20..40)\n");
}

// Parentheses are counted, not nested calls: a million of them once
// overflowed the stack.
TEST(AsmErrors, DeepParentheses) {
    // Large enough that one nested call per parenthesis would need a million stack frames.
    const int depth = 1000000;
    Assembly assembly;
    std::string errors;
    std::string deep = std::string(depth, '(') + "pc" + std::string(depth, ')');
    // Only the first 200 characters of the messages are shown on a failure, in case one quotes the
    // huge line.
    EXPECT_TRUE(assemble_text("e.mic", "ac := " + deep + "\n", assembly, errors)) << errors.substr(0, 200);
    // One closing parenthesis is missing. The line has 6 characters before the parentheses, then
    // depth opening ones, 2 for pc and depth - 1 closing ones: 2 * depth + 7 in all. The end of
    // the line is the column after that, 2 * depth + 8, or 2000008.
    EXPECT_EQ(errors_of("ac := " + std::string(depth, '(') + "pc" + std::string(depth - 1, ')') + "\n"),
              "e.mic:1:" + std::to_string(2 * depth + 8) + ": error: expected ')', found the end of the line\n");
}

TEST(AsmErrors, EveryFaultyLineIsReported) {
    EXPECT_EQ(errors_of("ac := foo\nnop\ngoto 300\n.mac1\nPUSH 1\n"),
              "e.mic:1:7: error: unknown register 'foo'\n"
              "e.mic:3:6: error: jump target out of range 0..255: 300\n"
              "e.mic:5:6: error: PUSH takes no operand, found '1'\n");
}

// One assembly reports every error it can: a typo in a mnemonic once hid
// an undefined label until the next assembly. The lines' errors come first,
// in the source's order, then the labels no line defines; an undefined
// label is one or two slips from a label of its own kind, in the case it
// is written in, when one is near.
TEST(AsmErrors, EveryErrorInOnePass) {
    const FaultCase cases[] = {
        {".mac1\nloop: LODD x\nLODDD 1\nJUMP lop\n.data\nx: .word 0",
         "e.mic:3:1: error: expected a Mac-1 instruction or .word, found 'LODDD' (did you mean LODD?)\n"
         "e.mic:4:6: error: undefined label 'lop' (did you mean loop?)"},
        {"loop: ac := ac + 1\ngoto lop\nac := foo",
         "e.mic:3:7: error: unknown register 'foo'\n"
         "e.mic:2:6: error: undefined label 'lop' (did you mean loop?)"},
        {"Loop: nop\ngoto loop", "e.mic:2:6: error: undefined label 'loop' (did you mean Loop?)"},
        {"start: stop: nop\nstep: stay: slap: goto stap",
         "e.mic:2:24: error: undefined label 'stap' (did you mean stop, step or stay?)"},
        {".mac1\nJUMP fetch\n.data\ncount: .word 0", "e.mic:2:6: error: undefined label 'fetch'"},
        {".mac1\ncount: HALT\n.data\nx: .word coutn",
         "e.mic:4:10: error: undefined label 'coutn' (did you mean count?)"},
        // The other kind's label keeps its own hint.
        {"loop: nop\n.mac1\nJUMP lop\nJUMP loop",
         "e.mic:3:6: error: undefined label 'lop'\n"
         "e.mic:4:6: error: undefined label 'loop' (a microprogram label is no memory address)"},
        // Each statement of a microinstruction says what is wrong with it,
        // the statements after a fault too.
        {"ac := f + g; if q then goto lop; b := zz",
         "e.mic:1:11: error: unknown register 'g'\n"
         "e.mic:1:17: error: expected 'n' or 'z' after 'if', found 'q'\n"
         "e.mic:1:39: error: unknown register 'zz'"},
        {"a := b c; rd; wr; d := q",
         "e.mic:1:8: error: expected ';' or the end of the line, found 'c'\n"
         "e.mic:1:24: error: unknown register 'q'"},
        // A line with an error looks up no label, and an include that failed may
        // hold every label that is missing.
        {".mac1\nLODD lop x\nloop: HALT",
         "e.mic:2:10: error: expected the end of the line after the operand, found 'x'"},
        {".include \"nowhere.mic\"\ngoto fetch",
         "e.mic:1:10: error: cannot find the included file 'nowhere.mic' (looked for nowhere.mic)"},
    };
    for (const FaultCase& test : cases) {
        // Names the source in the report of either check below.
        SCOPED_TRACE(test.source);
        // The assembly and the message text are new for each row, so nothing of an earlier row can
        // enter the comparison.
        Assembly assembly;
        std::string errors;
        // The include path is empty, which is why the row with nowhere.mic expects a single place
        // in its "looked for" list.
        EXPECT_FALSE(assemble_text("e.mic", std::string(test.source) + "\n", IncludePath{}, assembly, errors));
        EXPECT_EQ(errors, std::string(test.message) + "\n");
    }
}

// Covers messages that must name an included file, and the bounds on including: cycles, depth and
// total number. These need real files, so the sources are written to a temporary folder and
// assembled by path; messages then begin with that folder's name.
TEST(AsmErrors, FaultsInAnIncludedFileNameIt) {
    std::string dir = make_temp_dir();
    write_file(dir + "/part.mic", "nop\nac := qq\n");
    write_file(dir + "/main.mic", "nop\n.include \"part.mic\"\n");
    write_file(dir + "/self.mic", ".include \"self.mic\"\n");
    Assembly assembly;
    std::string errors;
    EXPECT_FALSE(assemble_file(dir + "/main.mic", assembly, errors));
    // The position is that of the mistake inside part.mic, not of the .include line in main.mic
    // that led there.
    EXPECT_EQ(errors, dir + "/part.mic:2:7: error: unknown register 'qq'\n");
    // A file that includes itself, on many lines too, or through another
    // file: said once, as what it is.
    write_file(dir + "/many.mic", repeated(".include \"many.mic\"\n", 16));
    write_file(dir + "/ping.mic", ".include \"pong.mic\"\n");
    write_file(dir + "/pong.mic", "nop\n.include \"ping.mic\"\n");
    // The file to assemble, then the message without the folder, which the loop puts in front.
    const char* const cycles[][2] = {
        {"self.mic", "/self.mic:1:10: error: the file includes itself\n"},
        {"many.mic", "/many.mic:1:10: error: the file includes itself\n"},
        {"ping.mic", "/pong.mic:2:10: error: including 'ping.mic' makes a cycle (it includes this file again)\n"},
    };
    for (const auto& cycle : cycles) {
        // The string is shared with the earlier checks, so it is emptied before each assembly to
        // compare only the new messages.
        errors.clear();
        EXPECT_FALSE(assemble_file(dir + "/" + cycle[0], assembly, errors));
        EXPECT_EQ(errors, dir + cycle[1]);
    }
    // Nine files deep, and 65 includes of one file.
    for (int level = 0; level < 9; level++)
        write_file(dir + "/deep" + std::to_string(level) + ".mic", ".include \"deep" + std::to_string(level + 1) + ".mic\"\n");
    // Ends the chain deep0 to deep9. The include in deep7.mic opens the eighth level, which is
    // allowed; the one in deep8.mic would open a ninth and is where the message is expected.
    write_file(dir + "/deep9.mic", "nop\n");
    errors.clear();
    EXPECT_FALSE(assemble_file(dir + "/deep0.mic", assembly, errors));
    EXPECT_EQ(errors, dir + "/deep8.mic:1:1: error: includes nested too deeply (more than 8 levels)\n");
    write_file(dir + "/wide.mic", repeated(".include \"part.mic\"\n", 65));
    errors.clear();
    EXPECT_FALSE(assemble_file(dir + "/wide.mic", assembly, errors));
    // Searched for rather than compared whole, because part.mic has an unknown register of its own
    // that can bring further messages.
    EXPECT_NE(errors.find("/wide.mic:65:1: error: too many includes (more than 64 in one source, all levels together)\n"),
              std::string::npos) << errors;
}

// The command line: status 1, the messages on standard error, and no file
// (an earlier file of the same name stays as it was).
TEST(AsmErrors, CommandLeavesNoOutputOnFaults) {
    std::string dir = make_temp_dir();
    std::string tool = std::string(MIC1_BINARY_DIR) + "/mic1asm";
    write_file(dir + "/bad.mic", "ac := pc; sp := pc\n");
    write_file(dir + "/good.mic", "ac := ac + 1\n");
    // Changing into the folder first lets the commands use bare file names, so the messages carry
    // no folder and the outputs land where the test looks for them.
    std::string run = "cd " + dir + " && " + tool;
    // system returns a wait status, from which WEXITSTATUS takes the command's exit code. The
    // shell empties err before each run, so it holds the messages of the latest one only.
    EXPECT_EQ(WEXITSTATUS(system((run + " bad.mic -o MIC1.D1 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"), "bad.mic:1:11: error: two registers written: ac and sp (the C bus goes into one register)\n");
    struct stat info;
    // A stat that fails means the file does not exist.
    EXPECT_NE(stat((dir + "/MIC1.D1").c_str(), &info), 0);
    // An output that already exists must survive a failed assembly unchanged, and the successful
    // run after it must replace it.
    write_file(dir + "/MIC1.D2", "old\n");
    EXPECT_EQ(WEXITSTATUS(system((run + " bad.mic -o MIC1.D2 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/MIC1.D2"), "old\n");
    EXPECT_EQ(WEXITSTATUS(system((run + " good.mic -o MIC1.D2 2>err").c_str())), 0);
    EXPECT_NE(read_file(dir + "/MIC1.D2").find("1 microinstructions\n"), std::string::npos);
    // The four names are bad.mic, good.mic, err and MIC1.D2. The shell's test gives status 0 only
    // on an exact match, so a file added to this folder earlier in the test changes the number.
    EXPECT_EQ(system(("test $(ls " + dir + " | wc -l) -eq 4").c_str()), 0) << "a temporary file was left";
    EXPECT_EQ(WEXITSTATUS(system((run + " missing.mic -o MIC1.D3 2>err").c_str())), 1);
    // No line or column here, since no line was ever read.
    EXPECT_EQ(read_file(dir + "/err"), "missing.mic: error: cannot read the file\n");
    // Three faulty command lines: no -o at all, -o without a name, and an unknown option. The
    // shell takes 2>err for itself, so in the second the tool sees -o as its last argument.
    EXPECT_EQ(WEXITSTATUS(system((run + " good.mic 2>err").c_str())), 1);
    EXPECT_EQ(WEXITSTATUS(system((run + " good.mic -o 2>err").c_str())), 1);
    EXPECT_EQ(WEXITSTATUS(system((run + " --frob good.mic -o x 2>err").c_str())), 1);
    // rfind with position 0 can only match at the start, so this checks the first line and lets
    // other text follow.
    EXPECT_EQ(read_file(dir + "/err").rfind("mic1asm: unknown option --frob\n", 0), 0u);
}

// An output name that is a link or a device is written through, not replaced
// by a file (as root, -o /dev/full had put a file in /dev/full's place and
// reported success); a folder given as the source is no empty source.
TEST(AsmErrors, CommandWritesThroughLinksAndDevices) {
    std::string dir = make_temp_dir();
    std::string run = "cd " + dir + " && " + std::string(MIC1_BINARY_DIR) + "/mic1asm";
    write_file(dir + "/good.mic", "ac := ac + 1\n");
    mkdir((dir + "/shared").c_str(), 0755);
    // The target is relative to the link's folder and does not exist yet, so the tool has to
    // create shared/MIC1.D4 through the link. The test stops if the link cannot be made, as the
    // checks below depend on it.
    ASSERT_EQ(symlink("shared/MIC1.D4", (dir + "/MIC1.D4").c_str()), 0);
    // On Linux every write to /dev/full fails for lack of space, which gives a write error without
    // filling a disk.
    ASSERT_EQ(symlink("/dev/full", (dir + "/MIC1.D5").c_str()), 0);
    struct stat info;

    EXPECT_EQ(WEXITSTATUS(system((run + " good.mic -o MIC1.D4 2>err").c_str())), 0);
    // lstat looks at the name itself; stat would follow the link and could not tell a link from a
    // file put in its place.
    EXPECT_TRUE(lstat((dir + "/MIC1.D4").c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    EXPECT_NE(read_file(dir + "/shared/MIC1.D4").find("1 microinstructions\n"), std::string::npos);

    EXPECT_EQ(WEXITSTATUS(system((run + " good.mic -o MIC1.D5 2>err").c_str())), 1);
    // The message gives the name from the command line, not the device the link leads to.
    EXPECT_EQ(read_file(dir + "/err"), "MIC1.D5: error: cannot write the file\n");
    EXPECT_TRUE(lstat((dir + "/MIC1.D5").c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    // Five names: good.mic, shared, MIC1.D4, MIC1.D5 and err. The folder counts once, whatever is
    // in it.
    EXPECT_EQ(system(("test $(ls " + dir + " | wc -l) -eq 5").c_str()), 0) << "a temporary file was left";

    EXPECT_EQ(WEXITSTATUS(system((run + " shared -o MIC1.D6 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"), "shared: error: cannot read the file: it is a folder, not a regular file\n");
    EXPECT_NE(stat((dir + "/MIC1.D6").c_str(), &info), 0);
}

// A slip of the -o name must not put the program file (or a listing) in
// place of what was read; a link to the input counts as the input.
TEST(AsmErrors, CommandNeverWritesOverItsInput) {
    std::string dir = make_temp_dir();
    std::string run = "cd " + dir + " && " + std::string(MIC1_BINARY_DIR) + "/mic1asm";
    write_file(dir + "/good.mic", "ac := ac + 1\n");
    ASSERT_EQ(symlink("good.mic", (dir + "/same.mic").c_str()), 0);
    // Makes a valid program file first, as the --list command below needs one to read.
    EXPECT_EQ(WEXITSTATUS(system((run + " good.mic -o MIC1.D1 2>err").c_str())), 0);
    // Kept to show afterwards that the refused commands left the program file unchanged.
    std::string program = read_file(dir + "/MIC1.D1");
    // The output is the input under the same name, under another name through the link, and as a
    // listing written over the program it lists.
    for (const char* command : {" good.mic -o good.mic", " good.mic -o ./same.mic", " --list MIC1.D1 -o MIC1.D1"}) {
        EXPECT_EQ(WEXITSTATUS(system((run + command + " 2>err").c_str())), 1) << command;
        // Takes the text after the last space, so the output name must stay the last word of each
        // command. For the second command that is ./same.mic: the message is expected to repeat
        // the name as typed, not the file it leads to.
        std::string output = std::string(command).substr(std::string(command).rfind(' ') + 1);
        EXPECT_EQ(read_file(dir + "/err"), output + ": error: the output is the input file; nothing was written\n");
    }
    // The messages say that nothing was written; the contents of both inputs are compared to prove
    // it.
    EXPECT_EQ(read_file(dir + "/good.mic"), "ac := ac + 1\n");
    EXPECT_EQ(read_file(dir + "/MIC1.D1"), program);
}

}  // namespace
