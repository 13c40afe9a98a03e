// SPDX-License-Identifier: MIT
// The comparison of two trace logs fed the other log in pieces, as the
// page hands over its log while the run writes it, against the one that
// reads both files: the same words wherever the pieces break the lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tools/mic1diff/log_compare.h"

namespace {

// A file that cannot be opened gives an empty string here, with no error of its own. The first
// test therefore checks the size of the log before it uses it.
std::string fixture_log(const char* name = "micro_run.log") {
    std::ifstream file(std::string(MIC1_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Changes only the first place where the text occurs, and works on a copy, so the caller's log
// stays as it was. If the text is not there, the check fails but the test goes on with an
// unchanged log. A changed fixture thus shows up here, with the text that was looked for.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The stream reads straight from the string's own buffer, so the string must outlive the FILE and
// keep its contents until fclose. The const_cast only satisfies the signature of fmemopen: mode
// "rb" does not write. The size is given without the terminating null, which therefore does not
// count as part of the log.
FILE* memory_file(const std::string& text) { return fmemopen(const_cast<char*>(text.data()), text.size(), "rb"); }

// The names ref.L1 and MIC1.L1 are the same as in compare_in_pieces. They end up in the report, so
// the two reports could not be compared word for word if they differed.
CompareStatus compare_files(const std::string& reference, const std::string& other, std::string& report) {
    FILE* a = memory_file(reference);
    FILE* b = memory_file(other);
    CompareStatus status = compare_logs(a, "ref.L1", b, "MIC1.L1", report);
    fclose(a);
    fclose(b);
    return status;
}

// Reads the reference from a file but feeds the other log in chunks of the given size. The size
// must not be zero, or the loop would not advance. The last chunk is what remains: 10 bytes in
// pieces of 7 go over as 7 and 3.
CompareStatus compare_in_pieces(const std::string& reference, const std::string& other, size_t piece,
                                std::string& report) {
    FILE* a = memory_file(reference);
    LogComparison* c = start_comparison(a, "ref.L1", "MIC1.L1", report);
    EXPECT_NE(c, nullptr);
    for (size_t at = 0; at < other.size() && comparison_wants_more(*c); at += piece)
        compare_more(*c, other.data() + at, std::min(piece, other.size() - at));
    // The other log has been handed over completely, yet the comparison is still undecided. This
    // call lets it finish with what the reference still holds, as when the other log stops early.
    if (comparison_wants_more(*c)) compare_rest(*c);
    // The status and the report are fetched while the comparison still exists, and the reference
    // file is closed only after the comparison has ended.
    CompareStatus status = comparison_status(*c, report);
    end_comparison(c);
    fclose(a);
    return status;
}

TEST(LogCompare, PiecesGiveTheWordsOfTheWholeFiles) {
    const std::string log = fixture_log();
    ASSERT_GT(log.size(), 1000u);
    // Keeps everything before that fetch line. Were the line absent, find would give npos and
    // substr the whole log, and the "stops early" row would fail because the logs would be the
    // same.
    const std::string cut = log.substr(0, log.find("Subcycle 1: Fetch microinstruction 3"));
    // Only the status is written down for each row; the wording is checked by holding the two ways
    // of comparing against each other. The rows ending in NOT_A_LOG cover a wrong first line and a
    // line of over 5000 characters further down, after a proper start.
    struct Pair {
        const char* what;
        std::string other;
        CompareStatus status;
    } pairs[] = {
        {"the same", log, LOGS_SAME},
        {"one value", replaced(log, "Load register 5 with 400", "Load register 5 with 401"), LOGS_DIFFER},
        {"a start value", replaced(log, "Reg[15] = -32768", "Reg[15] = 7"), LOGS_DIFFER},
        {"stops early", cut, LOGS_DIFFER},
        {"cut in a line", log.substr(0, log.size() / 2), LOGS_DIFFER},
        {"no newline at the end", log.substr(0, log.size() - 1), LOGS_DIFFER},
        {"no log", "Hello\n" + log, NOT_A_LOG},
        {"a line too long", replaced(log, "Subcycle 2:", std::string(5000, 'x')), NOT_A_LOG},
    };
    for (const Pair& pair : pairs) {
        std::string whole;
        EXPECT_EQ(compare_files(log, pair.other, whole), pair.status) << pair.what;
        // Size 1 puts a break between all neighbouring bytes, 7 lets the breaks drift through the
        // lines, 4096 spans many lines at once, and the full size hands the log over in a single
        // call.
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), pair.other.size()}) {
            std::string report;
            EXPECT_EQ(compare_in_pieces(log, pair.other, piece, report), pair.status) << pair.what << " " << piece;
            EXPECT_EQ(report, whole) << pair.what << " in pieces of " << piece;
        }
    }
}

// Lines no writer makes, in either log and in the cycles or the end dump:
// words and a status, whole or in pieces, never a crash.
TEST(LogCompare, HostileLinesGiveWords) {
    const std::string log = fixture_log();
    // Beginnings or endings of lines that the log does have, but with the number missing, the
    // bracket left open or the spacing wrong, so that a parser finds nothing where it expects a
    // value.
    const char* hostile[] = {
        " written to memory location 30",
        "    written to memory location 30",
        " read into MBR register from memory location 21",
        "Subcycle 1: Fetch microinstruction ",
        "   Load register  with ",
        "   Memory[] = ",
        "   Reg[",
        "   field = ",
        "Subcycle ",
    };
    for (const char* line : hostile) {
        // The three targets are a memory write in the cycles, a memory word in the end dump and a
        // register in the end dump. With 9 lines and either side changed, that makes 54 pairs of
        // logs.
        for (const char* at : {"   -14 written to memory location 30", "   Memory[22] = 0", "   Reg[15] = -32768"}) {
            std::string changed = replaced(log, at, line);
            for (bool reference_changed : {false, true}) {
                const std::string& a = reference_changed ? changed : log;
                const std::string& b = reference_changed ? log : changed;
                std::string whole, pieces;
                CompareStatus status = compare_files(a, b, whole);
                EXPECT_EQ(status, LOGS_DIFFER) << line << " for " << at;
                // The report has to quote the odd line as it stands, even though no value can be
                // read from it.
                EXPECT_NE(whole.find(line), std::string::npos) << whole;
                EXPECT_EQ(compare_in_pieces(a, b, 5, pieces), status) << line;
                EXPECT_EQ(pieces, whole);
                FILE* fa = memory_file(a);
                FILE* fb = memory_file(b);
                std::string final_report;
                CompareStatus final_status = compare_final(fa, "ref.L1", fb, "MIC1.L1", {}, final_report);
                // Both answers are allowed because a line changed among the cycles leaves the end
                // dumps equal, while one changed in the dump may not. What is ruled out is that
                // the log is rejected altogether.
                EXPECT_TRUE(final_status == LOGS_SAME || final_status == LOGS_DIFFER) << line;
                EXPECT_FALSE(final_report.empty()) << line;
                fclose(fa);
                fclose(fb);
            }
        }
    }
}

// Like compare_files, but looks at the end dumps only. An empty list of places means the whole
// dump.
CompareStatus compare_ends(const std::string& reference, const std::string& other, const std::vector<Place>& places,
                           std::string& report) {
    FILE* a = memory_file(reference);
    FILE* b = memory_file(other);
    CompareStatus status = compare_final(a, "ref.L1", b, "MIC1.L1", places, report);
    fclose(a);
    fclose(b);
    return status;
}

// Without a newline find gives npos, and the whole text is returned.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// What a student reads: a program's words as instructions, a run its cycle
// cap stopped called so, and the places --final was given named.
TEST(LogCompare, WordsForStudents) {
    const std::string mac1 = fixture_log("mac1_run.log"), micro = fixture_log();
    // The word 20 has 0 in its top four bits, which is LODD, and 20 as its address. The
    // replacements below are chosen the same way: 20491 is 5 * 4096 + 11, so JZER 11; -1536 is
    // FA00 in hex, SWAP, which takes no operand; -255 is FF01, which is no Mac-1 instruction, so
    // the report gives the bare number.
    const std::string read_line = "   20 read into MBR register from memory location 0";
    // The cut falls just before the fourth cycle's fetch, so three whole cycles remain and the
    // added line agrees with them.
    const std::string at_cap = micro.substr(0, micro.find("Subcycle 1: Fetch microinstruction 3")) +
                               "Run stopped after 3 cycles (--max-cycles)\n";
    const std::string cut = micro.substr(0, micro.find("Subcycle 1: Fetch microinstruction 3"));
    struct Case {
        const char* what;
        const std::string& reference;
        std::string other;
        CompareStatus status;
        const char* words;  // the first line of the report
    } cases[] = {
        {"a program word read", mac1, replaced(mac1, read_line, "   20491 read into MBR register from memory location 0"),
         LOGS_DIFFER,
         "cycle 2 (microinstruction 1, subcycle 4): ref.L1 reads 20 (LODD 20) from word 0, MIC1.L1 reads 20491 (JZER 11)"},
        {"no operand", mac1, replaced(mac1, read_line, "   -1536 read into MBR register from memory location 0"),
         LOGS_DIFFER,
         "cycle 2 (microinstruction 1, subcycle 4): ref.L1 reads 20 (LODD 20) from word 0, MIC1.L1 reads -1536 (SWAP)"},
        {"no instruction", mac1, replaced(mac1, read_line, "   -255 read into MBR register from memory location 0"),
         LOGS_DIFFER, "cycle 2 (microinstruction 1, subcycle 4): ref.L1 reads 20 (LODD 20) from word 0, MIC1.L1 reads -255"},
        {"a data word", mac1,
         replaced(mac1, "   -32768 written to memory location 21", "   7 written to memory location 21"), LOGS_DIFFER,
         "cycle 4 (microinstruction 3, subcycle 4): ref.L1 writes -32768 to word 21, MIC1.L1 writes 7"},
        {"a microprogram's word", micro,
         replaced(micro, "   -7 read into MBR register from memory location 21", "   20491 read into MBR register from memory location 21"),
         LOGS_DIFFER, nullptr},
        {"the cycle cap", micro, at_cap, LOGS_DIFFER,
         "MIC1.L1 stops after cycle 3 at its cycle cap (--max-cycles); ref.L1 goes on to cycle 4 and its end dump"},
        // The reference stops first: the words wait for the other's end.
        {"the reference at its cap", at_cap, micro, LOGS_DIFFER,
         "ref.L1 stops after cycle 3 at its cycle cap (--max-cycles); MIC1.L1 goes on to cycle 4 and its end dump"},
        {"the reference cut", cut, micro, LOGS_DIFFER,
         "ref.L1 stops in cycle 3 without an end dump (a fatal error or F3); MIC1.L1 goes on to cycle 4 and its end dump"},
        {"both at the cap", at_cap, at_cap, LOGS_SAME, "ref.L1 and MIC1.L1 are the same (3 cycles, stopped by the cycle cap)"},
    };
    for (const Case& c : cases) {
        std::string whole, pieces;
        EXPECT_EQ(compare_files(c.reference, c.other, whole), c.status) << c.what;
        EXPECT_EQ(compare_in_pieces(c.reference, c.other, 3, pieces), c.status) << c.what;
        EXPECT_EQ(pieces, whole) << c.what;
        // A null entry means that no fixed wording is expected. Otherwise only the first line is
        // compared, since lines quoted from the logs may follow it.
        if (c.words) EXPECT_EQ(first_line(whole), c.words) << c.what;
        else EXPECT_EQ(whole.find(" ("), whole.find(" (microinstruction")) << c.what << ": " << whole;
    }

    struct Final {
        // In a Place, false with a number means a memory word and true a register, so {true, 1} is
        // ac. Neighbouring words are joined in the report: 20, 22, 23 become "word 20, words
        // 22..23".
        std::vector<Place> places;
        const std::string& other;
        CompareStatus status;
        const char* words;
    } finals[] = {
        {{}, micro, LOGS_SAME, "the end dumps of ref.L1 and MIC1.L1 are the same"},
        {{{false, 20}, {false, 21}, {false, 22}}, micro, LOGS_SAME, "words 20..22 are the same in ref.L1 and MIC1.L1"},
        {{{false, 21}}, micro, LOGS_SAME, "word 21 is the same in ref.L1 and MIC1.L1"},
        {{{false, 20}, {false, 22}, {false, 23}, {true, 1}}, micro, LOGS_SAME,
         "word 20, words 22..23 and register ac are the same in ref.L1 and MIC1.L1"},
        {{}, at_cap, LOGS_DIFFER, "MIC1.L1 has no end dump: it stops after cycle 3 at its cycle cap (--max-cycles)"},
    };
    for (const Final& f : finals) {
        std::string report;
        EXPECT_EQ(compare_ends(micro, f.other, f.places, report), f.status) << f.words;
        // The entire report is compared here, not just its first line, so an additional line would
        // fail.
        EXPECT_EQ(report, std::string(f.words) + "\n");
    }
}

// A reference named as the run's own log: both sides' words and lines name
// which is which; other names stay as they are.
TEST(LogCompare, SidesOfTheSameNameAreToldApart) {
    const std::string mac1 = fixture_log("mac1_run.log");
    const std::string other = replaced(mac1, "   -32768 written to memory location 21", "   7 written to memory location 21");
    std::string reference_name = "MIC1.L1", other_name = "MIC1.L1";
    // Changes both strings in place when they are equal, so it has to come before c_str() hands
    // them to compare_logs.
    tell_sides_apart(reference_name, other_name, "this run's");
    FILE* a = memory_file(mac1);
    FILE* b = memory_file(other);
    std::string report;
    EXPECT_EQ(compare_logs(a, reference_name.c_str(), b, other_name.c_str(), report), LOGS_DIFFER);
    fclose(a);
    fclose(b);
    std::vector<std::string> lines;
    std::stringstream text(report);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << report;
    EXPECT_EQ(lines[0], "cycle 4 (microinstruction 3, subcycle 4): the reference MIC1.L1 writes -32768 to word 21, "
                        "this run's MIC1.L1 writes 7");
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(lines[1].rfind("  the reference MIC1.L1:", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("  this run's MIC1.L1:", 0), 0u) << lines[2];

    std::string ref = "ref.L1", oth = "MIC1.L1";
    tell_sides_apart(ref, oth, "this run's");
    EXPECT_EQ(ref + " " + oth, "ref.L1 MIC1.L1");
}

// Every line the log's writer writes is one the reader knows: the logs of
// every example (both forms of the log), run to their end or cut by a
// cycle cap. A new kind of line fails here until mic1diff reads it.
TEST(LogCompare, TheReaderKnowsEveryLineTheWriterWrites) {
    // A set, so a line that turns up in many runs is reported once.
    std::set<std::string> unknown;
    bool short_form = false, detailed_form = false, end_dump = false, cap = false;
    // The options are shared with the other tests, so the limit is put back after the loop.
    const uint64_t kept_limit = test_run_options.cycle_limit;
    // Stops at the first number without a program, so the examples must be numbered from 1 without
    // a gap.
    for (int example = 1;; example++) {
        std::string program = read_file(std::string(MIC1_SOURCE_DIR) + "/examples/MIC1.D" + std::to_string(example));
        if (program.empty()) break;  // past the last example
        // The limit of 20000 lets short examples reach their end dump, while 3 cuts them off and
        // brings out the line about the stopped run.
        for (uint64_t limit : {uint64_t(20000), uint64_t(3)}) {
            test_run_options.cycle_limit = limit;
            RunResult run = run_mic1(program, "F4 | F3");
            std::istringstream lines(run.log);
            for (std::string line; std::getline(lines, line);) {
                if (!reader_knows_line(line)) unknown.insert(line);
                short_form |= line.find("Mac1 machine language") != std::string::npos;
                detailed_form |= line.starts_with("Subcycle 2: Decoding");
                end_dump |= line == "At the end we have:";
                cap |= line.starts_with("Run stopped after ");
            }
        }
    }
    test_run_options.cycle_limit = kept_limit;
    // Guards against passing for nothing: had no example been found, or one form of the log never
    // appeared, the set of unknown lines would be empty too.
    EXPECT_TRUE(short_form && detailed_form && end_dump && cap);
    for (const std::string& line : unknown) ADD_FAILURE() << "mic1diff does not know the log's line '" << line << "'";
}

TEST(LogCompare, AReferenceThatIsNoLogIsRefusedAtTheStart) {
    std::string text = "not a log\n", report;
    FILE* a = memory_file(text);
    // The reference's first line is checked before any of the other log is handed over. A null
    // result leaves no comparison to end, only the file to close.
    EXPECT_EQ(start_comparison(a, "ref.L1", "MIC1.L1", report), nullptr);
    EXPECT_EQ(report, "ref.L1 is not a trace log: it does not begin with the line 'Mic1 Simulator Begins'\n");
    fclose(a);
}

}  // namespace
