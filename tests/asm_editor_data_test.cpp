// SPDX-License-Identifier: MIT
// What the page's editor takes from the assembler: the errors and warnings
// with their places as a browser counts them, and the instruction table's
// words for its help.
#include <gtest/gtest.h>

#include <string>

#include "machine/instruction_set.h"
#include "tests/test_support.h"
#include "tools/mic1asm/asm.h"

namespace {

std::string lint(const std::string& name, const std::string& text) {
    Assembly assembly;
    std::string errors;
    assemble_text(name, text, IncludePath{}, assembly, errors);
    return diagnostics_json(assembly, name, text);
}

std::string entry(const std::string& file, int line, int column, long offset, const char* severity,
                  const std::string& message) {
    return "{\"file\":\"" + file + "\",\"line\":" + std::to_string(line) + ",\"column\":" + std::to_string(column) +
           ",\"offset\":" + std::to_string(offset) + ",\"severity\":\"" + severity + "\",\"message\":\"" + message +
           "\"}";
}

// The offset counts UTF-16 units, as a browser's string index does, while
// the message's column counts bytes; a byte order mark and carriage
// returns are in the text but not in the columns.
TEST(AsmEditorData, DiagnosticsWithTheirPlaces) {
    struct {
        const char* name;
        std::string text;
        std::string json;
    } cases[] = {
        {"none", "nop\n", "[]"},
        {"two errors of one pass", ".mac1\nLODDD 1\nJUMP lop\nloop: HALT\n",
         "[" + entry("e.mic", 2, 1, 6, "error", "expected a Mac-1 instruction or .word, found 'LODDD' (did you mean LODD?)") +
             "," + entry("e.mic", 3, 6, 19, "error", "undefined label 'lop' (did you mean loop?)") + "]"},
        {"letters of two and four bytes before", "# \xC3\xA9\xF0\x9F\x98\x80\nac := ac + \xC3\xA9\n",
         "[" + entry("e.mic", 2, 12, 17, "error", "expected a register or mbr, found '\xC3\xA9'") + "]"},
        {"a byte order mark and carriage returns", "\xEF\xBB\xBFnop\r\nac\r := qq\r\n",
         "[" + entry("e.mic", 2, 7, 13, "error", "unknown register 'qq'") + "]"},
        {"a warning", "rd; wr\n",
         "[" + entry("e.mic", 1, 1, 0, "warning", "rd and wr together: the memory does one access at a time") + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lint("e.mic", c.text), c.json);
    }
    // Another file's place has no offset in the text; a name with ':' and a
    // quote is read from the right and written as JSON.
    std::string dir = make_temp_dir();
    write_file(dir + "/part.mic", "ac := qq\n");
    EXPECT_EQ(lint(dir + "/a:\"b.mic", ".include \"gone.mic\"\n"),
              "[" + entry(dir + "/a:\\\"b.mic", 1, 10, 9, "error",
                          "cannot find the included file 'gone.mic' (looked for " + dir + "/gone.mic)") + "]");
    EXPECT_EQ(lint(dir + "/main.mic", ".include \"part.mic\"\n"),
              "[" + entry(dir + "/part.mic", 1, 7, -1, "error", "unknown register 'qq'") + "]");
}

TEST(AsmEditorData, JsonStringsAreAlwaysValid) {
    EXPECT_EQ(json_string("a\"b\\c\n\t\x01\x7f"), "\"a\\\"b\\\\c\\u000a\\u0009\\u0001\\u007f\"");
    EXPECT_EQ(json_string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"");
    // Bytes that are no UTF-8: a lone continuation, a cut sequence, an
    // overlong form and a surrogate.
    EXPECT_EQ(json_string("\x80x\xC3"), "\"\xEF\xBF\xBDx\xEF\xBF\xBD\"");
    EXPECT_EQ(json_string("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(json_string("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// Every instruction, field and named register says what it does; the help
// is the table's words, as "LODD x: ac := m[x]".
TEST(AsmEditorData, TheTableHasWordsForEverything) {
    for (const Mac1Instruction& instruction : mac1_instructions) {
        ASSERT_NE(instruction.words, nullptr) << instruction.mnemonic;
        std::string operand = instruction.operand == OPERAND_NONE ? ""
                              : instruction.operand == OPERAND_CONSTANT8 ? "y" : "x";
        EXPECT_EQ(operand.empty(), std::string(instruction.words).find_first_of("xy") == std::string::npos ||
                                       instruction.mnemonic == std::string("SWAP"))
            << instruction.mnemonic << ": " << instruction.words;
    }
    EXPECT_STREQ(find_mac1_instruction("lodd")->words, "ac := m[x]");
    for (const MicroField& field : micro_fields) EXPECT_TRUE(field.words && *field.words) << field.name;
    for (const RegisterName& reg : register_table) EXPECT_TRUE(reg.words && *reg.words);
}

}  // namespace
