// SPDX-License-Identifier: MIT
// mic1asm: what assembles but would fail at run time is a warning (the
// program file is still written), an error with --strict; and where
// .include looks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

// The warning lines of a source that assembles.
std::string warnings_of(const std::string& source) {
    Assembly assembly;
    std::string errors;
    EXPECT_TRUE(assemble_text("w.mic", source, IncludePath{}, assembly, errors)) << source << "\n" << errors;
    return warning_lines(assembly, false);
}

struct WarningCase {
    const char* source;
    const char* warnings;  // "" for none
};

const WarningCase warning_cases[] = {
    // Direct addresses and jump targets, by number or by label.
    {"nop\n.mac1\nLODD 41", "w.mic:3:6: warning: LODD address 41 is outside memory 0 to 40 (the run would end with "
                            "\"Memory address 41 is outside memory 0 to 40\")\n"},
    {"nop\n.mac1\nSTOD 4095\nADDD 40\nSUBD 100",
     "w.mic:3:6: warning: STOD address 4095 is outside memory 0 to 40 (the run would end with \"Memory address 4095 "
     "is outside memory 0 to 40\")\n"
     "w.mic:5:6: warning: SUBD address 100 is outside memory 0 to 40 (the run would end with \"Memory address 100 is "
     "outside memory 0 to 40\")\n"},
    {"nop\n.mac1\nJUMP 50\nJPOS 40\nCALL 41",
     "w.mic:3:6: warning: JUMP target 50 is outside memory 0 to 40 (the run would end with \"Memory address 50 is "
     "outside memory 0 to 40\")\n"
     "w.mic:5:6: warning: CALL target 41 is outside memory 0 to 40 (the run would end with \"Memory address 41 is "
     "outside memory 0 to 40\")\n"},
    {"nop\n.mac1\nJZER top\nLODD x\n.data\ntop: .word 0\nx: .word 0", ""},
    {"nop\n.mac1\nJUMP end\n.data\n.word 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\nend:",
     "w.mic:3:6: warning: JUMP target 41 is outside memory 0 to 40 (the run would end with \"Memory address 41 is "
     "outside memory 0 to 40\")\n"},
    // A constant, an offset from sp and raw words are no addresses.
    {"nop\n.mac1\nLOCO 4095\nLODL 100\nSTOL 4095\nINSP 255\n.word 4095\nHALT", ""},
    // A Mac-1 program needs a microprogram to run it.
    {".mac1\n  LOCO 1\nHALT",
     "w.mic:2:3: warning: a Mac-1 program with no microprogram: nothing would run it (.include \"interpreter.mic\" "
     "gives the bundled interpreter)\n"},
    {"nop\n.data\n.word 1", ""},
    // rd and wr at once.
    {"nop\nmar := pc; rd; wr", "w.mic:2:1: warning: rd and wr together: the memory does one access at a time\n"},
    {"fields rd=1 wr=1", "w.mic:1:1: warning: rd and wr together: the memory does one access at a time\n"},
    // MAR or MBR loaded while the access of the row before continues.
    {"mar := pc; rd\nmar := sp; rd",
     "w.mic:2:1: warning: loads mar while a read begun by the microinstruction before continues (the run would end "
     "with \"Cannot change mar in middle of read or write\")\n"},
    {"mar := pc; mbr := ac; wr\n  x: mbr := sp; wr",
     "w.mic:2:6: warning: loads mbr while a write begun by the microinstruction before continues (the run would end "
     "with \"Cannot change mbr in middle of read or write\")\n"},
    {"mar := pc; rd; if n then goto 0\nmar := sp; rd",  // a conditional jump may fall through
     "w.mic:2:1: warning: loads mar while a read begun by the microinstruction before continues (the run would end "
     "with \"Cannot change mar in middle of read or write\")\n"},
    // The same loads where nothing continues.
    {"mar := pc; rd\nrd\nmar := sp; rd\nrd", ""},            // a read completes, a new one begins
    {"mar := pc; rd; goto 2\nmar := sp; rd\nrd", ""},        // after a goto the next row is reached otherwise
    {"mar := pc; rd\nmar := sp\nrd", ""},                    // the read waits, MAR changes between
    {"mar := pc; rd\nwr; mbr := ac", ""},                    // the other signal
};

TEST(AsmWarnings, EachRiskHasItsWarning) {
    for (const WarningCase& test : warning_cases) EXPECT_EQ(warnings_of(test.source), test.warnings) << test.source;
}

// The command line: warnings leave the file and the status alone; --strict
// turns them into errors, with no file.
TEST(AsmWarnings, StrictMakesThemErrors) {
    std::string dir = make_temp_dir();
    std::string run = "cd " + dir + " && " + std::string(MIC1_BINARY_DIR) + "/mic1asm";
    write_file(dir + "/risky.mic", "nop\n.mac1\nLODD 41\n");
    EXPECT_EQ(WEXITSTATUS(system((run + " risky.mic -o MIC1.D1 2>err").c_str())), 0);
    EXPECT_EQ(read_file(dir + "/err"), "risky.mic:3:6: warning: LODD address 41 is outside memory 0 to 40 (the run "
                                       "would end with \"Memory address 41 is outside memory 0 to 40\")\n");
    EXPECT_NE(read_file(dir + "/MIC1.D1").find("1 instructions\n"), std::string::npos);
    EXPECT_EQ(WEXITSTATUS(system((run + " --strict risky.mic -o MIC1.D2 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err"), "risky.mic:3:6: error: LODD address 41 is outside memory 0 to 40 (the run "
                                       "would end with \"Memory address 41 is outside memory 0 to 40\")\n");
    struct stat info;
    EXPECT_NE(stat((dir + "/MIC1.D2").c_str(), &info), 0);
    write_file(dir + "/safe.mic", "nop\n.mac1\nLODD 40\n");
    EXPECT_EQ(WEXITSTATUS(system((run + " --strict safe.mic -o MIC1.D3 2>err").c_str())), 0);
    EXPECT_EQ(read_file(dir + "/err"), "");
}

// Which file a relative .include takes: the one beside the including file,
// then the -I folders in order, then the installed folder.
TEST(AsmIncludes, SearchOrder) {
    std::string dir = make_temp_dir();
    for (const char* sub : {"src", "first", "second", "installed"}) mkdir((dir + "/" + sub).c_str(), 0755);
    // Each copy of part.mic jumps to a different address.
    write_file(dir + "/src/main.mic", ".include \"part.mic\"\n");
    write_file(dir + "/first/part.mic", "goto 1\n");
    write_file(dir + "/second/part.mic", "goto 2\n");
    write_file(dir + "/installed/part.mic", "goto 3\n");
    IncludePath includes = {{dir + "/first", dir + "/second/"}, dir + "/installed"};
    auto target_of = [&](const IncludePath& path) {
        Assembly assembly;
        std::string errors;
        if (!assemble_file(dir + "/src/main.mic", path, assembly, errors)) return errors;
        return std::to_string(assembly.rows.at(0).bit[31] + 2 * assembly.rows.at(0).bit[30]);
    };
    write_file(dir + "/src/part.mic", "goto 0\n");
    EXPECT_EQ(target_of(includes), "0");
    unlink((dir + "/src/part.mic").c_str());
    mkdir((dir + "/src/part.mic").c_str(), 0755);  // a folder of that name is passed over
    EXPECT_EQ(target_of(includes), "1");
    unlink((dir + "/first/part.mic").c_str());
    EXPECT_EQ(target_of(includes), "2");
    unlink((dir + "/second/part.mic").c_str());
    EXPECT_EQ(target_of(includes), "3");
    // An included file's own includes start beside it.
    write_file(dir + "/installed/part.mic", ".include \"inner.mic\"\n");
    write_file(dir + "/installed/inner.mic", "goto 2\n");
    EXPECT_EQ(target_of(includes), "2");
    unlink((dir + "/installed/part.mic").c_str());
    EXPECT_EQ(target_of(includes), dir + "/src/main.mic:1:10: error: cannot find the included file 'part.mic' "
                                         "(looked for " + dir + "/src/part.mic, " + dir + "/first/part.mic, " + dir +
                                         "/second/part.mic and " + dir + "/installed/part.mic)\n");
    EXPECT_EQ(target_of(IncludePath{}),
              dir + "/src/main.mic:1:10: error: cannot find the included file 'part.mic' (looked for " + dir +
                  "/src/part.mic)\n");
    rmdir((dir + "/src/part.mic").c_str());
}

// -I on the command line, as one argument or two.
TEST(AsmIncludes, DashIOnTheCommandLine) {
    std::string dir = make_temp_dir();
    mkdir((dir + "/lib").c_str(), 0755);
    write_file(dir + "/lib/part.mic", "goto 0\n");
    write_file(dir + "/main.mic", ".include \"part.mic\"\n");
    std::string run = "cd " + dir + " && " + std::string(MIC1_BINARY_DIR) + "/mic1asm";
    EXPECT_EQ(WEXITSTATUS(system((run + " -I lib main.mic -o - >out 2>err").c_str())), 0) << read_file(dir + "/err");
    EXPECT_NE(read_file(dir + "/out").find("1 microinstructions\n"), std::string::npos);
    EXPECT_EQ(WEXITSTATUS(system((run + " main.mic -Ilib -o - >out 2>err").c_str())), 0) << read_file(dir + "/err");
    EXPECT_EQ(WEXITSTATUS(system((run + " main.mic -o - -I 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err").rfind("mic1asm: -I needs a folder\n", 0), 0u);
    EXPECT_EQ(WEXITSTATUS(system((run + " main.mic -o - >out 2>err").c_str())), 1);
    EXPECT_EQ(read_file(dir + "/err").rfind("main.mic:1:10: error: cannot find the included file 'part.mic' (looked "
                                            "for part.mic", 0),
              0u)
        << read_file(dir + "/err");
}

}  // namespace
