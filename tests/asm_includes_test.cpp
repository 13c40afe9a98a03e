// SPDX-License-Identifier: MIT
// .include in a source that may be hostile (mic1test's hand-ins, the page):
// a relative path inside the source's folder or an include folder, no link
// unless links are followed, and nothing of a refused file in a message.
// mic1asm, a student's own tool, takes any path and link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

// dir/hw is the hand-in's folder, dir/lib an include folder, and
// dir/secret.mic a file outside both.
std::string make_layout() {
    std::string dir = make_temp_dir();
    for (const char* sub : {"/hw", "/hw/sub", "/lib"}) mkdir((dir + sub).c_str(), 0755);
    write_file(dir + "/secret.mic", "SECRET_TOKEN\n");
    write_file(dir + "/hw/sub/part.mic", "nop\n");
    write_file(dir + "/hw/sub/escape.mic", ".include \"../../secret.mic\"\n");
    write_file(dir + "/lib/lib.mic", "nop\n");
    EXPECT_EQ(symlink("../secret.mic", (dir + "/hw/link.mic").c_str()), 0);
    EXPECT_EQ(symlink("sub/part.mic", (dir + "/hw/near_link.mic").c_str()), 0);
    EXPECT_EQ(symlink("../lib", (dir + "/hw/lib_link").c_str()), 0);
    return dir;
}

TEST(AsmIncludes, ConfinedToTheFoldersGiven) {
    std::string dir = make_layout();
    std::string main = dir + "/hw/main.mic";
    std::string outside = "it is outside the folders includes are read from (" + dir + "/hw and " + dir + "/lib)\n";
    std::string link = " (followed only with --follow-links)\n";
    struct {
        std::string include;
        std::string confined;  // the error, "" when it assembles
        bool with_links;       // assembles when links are followed
        bool by_mic1asm;       // assembles with mic1asm's defaults
    } cases[] = {
        {"sub/part.mic", "", true, true},
        {"./sub/../sub/part.mic", "", true, true},
        {"lib.mic", "", true, true},
        {"../lib/lib.mic", "", true, true},  // by its name, inside the -I folder
        {"/proc/self/environ",
         "cannot read the included file '/proc/self/environ': an absolute path is refused (name it from the source's "
         "folder)\n",
         false, false},
        {dir + "/hw/sub/part.mic",
         "cannot read the included file '" + dir +
             "/hw/sub/part.mic': an absolute path is refused (name it from the source's folder)\n",
         false, true},
        {"../secret.mic", "cannot read the included file '../secret.mic': " + outside, false, false},
        {"sub/../../secret.mic", "cannot read the included file 'sub/../../secret.mic': " + outside, false, false},
        {"link.mic", "cannot read the included file '" + dir + "/hw/link.mic': it is a symbolic link" + link, false,
         false},
        {"near_link.mic",
         "cannot read the included file '" + dir + "/hw/near_link.mic': it is a symbolic link" + link, true, true},
        {"lib_link/lib.mic",
         "cannot read the included file '" + dir + "/hw/lib_link/lib.mic': its path goes through a symbolic link" +
             link,
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.include);
        write_file(main, ".include \"" + c.include + "\"\n");
        Assembly assembly;
        std::string errors;
        IncludePath confined = {{dir + "/lib"}, ""};
        confined.confined = true;
        confined.follow_links = false;
        EXPECT_EQ(assemble_file(main, confined, assembly, errors), c.confined.empty());
        EXPECT_EQ(errors, c.confined.empty() ? "" : main + ":1:10: error: " + c.confined);
        errors.clear();
        confined.follow_links = true;
        EXPECT_EQ(assemble_file(main, confined, assembly, errors), c.with_links) << errors;
        if (c.include == "link.mic") {
            EXPECT_NE(errors.find("found 'SECRET_TOKEN'"), std::string::npos) << errors;
        }
        errors.clear();
        EXPECT_EQ(assemble_file(main, IncludePath{{dir + "/lib"}, ""}, assembly, errors), c.by_mic1asm) << errors;
    }
    // An included file's own includes are held to the same folders.
    write_file(main, ".include \"sub/escape.mic\"\n");
    Assembly assembly;
    std::string errors;
    IncludePath confined = {{dir + "/lib"}, ""};
    confined.confined = true;
    EXPECT_FALSE(assemble_file(main, confined, assembly, errors));
    EXPECT_EQ(errors, dir + "/hw/sub/escape.mic:1:10: error: cannot read the included file '../../secret.mic': " + outside);
    // The page's source is no file: only the folders given are read.
    write_file(main, ".include \"lib.mic\"\n.include \"sub/part.mic\"\n");
    confined.own_folder = false;
    errors.clear();
    EXPECT_FALSE(assemble_file(main, confined, assembly, errors));
    EXPECT_EQ(errors, main + ":2:10: error: cannot find the included file 'sub/part.mic' (looked for " + dir +
                          "/lib/sub/part.mic)\n");
}

// The grader: a hand-in's include quotes nothing of what it names (the
// environment once reached the sheet), and a hand-in that is a link is
// graded only with --follow-links.
TEST(AsmIncludes, GraderQuotesNothingAndRefusesLinks) {
    std::string dir = make_layout();
    write_file(dir + "/hw/t.tests", "test one\n  expect 20 = 0\n");
    write_file(dir + "/hw/environ.mic", ".include \"/proc/self/environ\"\n");
    write_file(dir + "/hw/passwd.mic", ".include \"../../../../../../../../../etc/passwd\"\n");
    write_file(dir + "/hw/good.mic", "nop\n");
    ASSERT_EQ(symlink("good.mic", (dir + "/hw/linked.mic").c_str()), 0);
    std::string run = "cd " + dir + "/hw && SECRET_TOKEN=hush-hush " + std::string(MIC1_BINARY_DIR) + "/mic1test ";
    int status = system((run + "--csv s.csv --junit s.xml t.tests environ.mic passwd.mic >out 2>err").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    for (const char* file : {"/hw/out", "/hw/err", "/hw/s.csv", "/hw/s.xml"}) {
        std::string text = read_file(dir + file);
        EXPECT_EQ(text.find("hush-hush"), std::string::npos) << file << ": " << text;
        EXPECT_EQ(text.find("root:"), std::string::npos) << file << ": " << text;
    }
    EXPECT_NE(read_file(dir + "/hw/err").find("environ.mic:1:10: error: cannot read the included file "
                                              "'/proc/self/environ': an absolute path is refused"),
              std::string::npos);
    status = system((run + "t.tests linked.mic good.mic >out 2>err").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(dir + "/hw/out"),
              "linked.mic: FAIL one: linked.mic: cannot open the file: it is a symbolic link (followed only with "
              "--follow-links)\n"
              "linked.mic: 0 passed, 1 failed\n"
              "good.mic: PASS one (1 cycles)\n"
              "good.mic: 1 passed, 0 failed\n"
              "2 hand-ins: 1 passed every case, 1 failed some; 2 cases: 1 passed, 1 failed\n"
              "1 passed, 1 failed\n");
    status = system((run + "--follow-links t.tests linked.mic >out 2>err").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir + "/hw/err");
    EXPECT_EQ(read_file(dir + "/hw/out"), "PASS one (1 cycles)\n1 passed, 0 failed\n");
}

}  // namespace
