// SPDX-License-Identifier: MIT
// The comparison of two trace logs fed the other log in pieces, as the
// page hands over its log while the run writes it, against the one that
// reads both files: the same words wherever the pieces break the lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/mic1diff/log_compare.h"

namespace {

std::string fixture_log() {
    std::ifstream file(std::string(MIC1_SOURCE_DIR) + "/tests/fixtures/micro_run.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

FILE* memory_file(const std::string& text) { return fmemopen(const_cast<char*>(text.data()), text.size(), "rb"); }

CompareStatus compare_files(const std::string& reference, const std::string& other, std::string& report) {
    FILE* a = memory_file(reference);
    FILE* b = memory_file(other);
    CompareStatus status = compare_logs(a, "ref.L1", b, "MIC1.L1", report);
    fclose(a);
    fclose(b);
    return status;
}

CompareStatus compare_in_pieces(const std::string& reference, const std::string& other, size_t piece,
                                std::string& report) {
    FILE* a = memory_file(reference);
    LogComparison* c = start_comparison(a, "ref.L1", "MIC1.L1", report);
    EXPECT_NE(c, nullptr);
    for (size_t at = 0; at < other.size() && !compare_more(*c, other.data() + at, std::min(piece, other.size() - at));)
        at += piece;
    if (!comparison_decided(*c)) compare_rest(*c);
    CompareStatus status = comparison_status(*c, report);
    end_comparison(c);
    fclose(a);
    return status;
}

TEST(LogCompare, PiecesGiveTheWordsOfTheWholeFiles) {
    const std::string log = fixture_log();
    ASSERT_GT(log.size(), 1000u);
    const std::string cut = log.substr(0, log.find("Subcycle 1: Fetch microinstruction 3"));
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
        for (const char* at : {"   -14 written to memory location 30", "   Memory[22] = 0", "   Reg[15] = -32768"}) {
            std::string changed = replaced(log, at, line);
            for (bool reference_changed : {false, true}) {
                const std::string& a = reference_changed ? changed : log;
                const std::string& b = reference_changed ? log : changed;
                std::string whole, pieces;
                CompareStatus status = compare_files(a, b, whole);
                EXPECT_EQ(status, LOGS_DIFFER) << line << " for " << at;
                EXPECT_NE(whole.find(line), std::string::npos) << whole;
                EXPECT_EQ(compare_in_pieces(a, b, 5, pieces), status) << line;
                EXPECT_EQ(pieces, whole);
                FILE* fa = memory_file(a);
                FILE* fb = memory_file(b);
                std::string final_report;
                CompareStatus final_status = compare_final(fa, "ref.L1", fb, "MIC1.L1", {}, final_report);
                EXPECT_TRUE(final_status == LOGS_SAME || final_status == LOGS_DIFFER) << line;
                EXPECT_FALSE(final_report.empty()) << line;
                fclose(fa);
                fclose(fb);
            }
        }
    }
}

TEST(LogCompare, AReferenceThatIsNoLogIsRefusedAtTheStart) {
    std::string text = "not a log\n", report;
    FILE* a = memory_file(text);
    EXPECT_EQ(start_comparison(a, "ref.L1", "MIC1.L1", report), nullptr);
    EXPECT_EQ(report, "ref.L1 is not a trace log: it does not begin with the line 'Mic1 Simulator Begins'\n");
    fclose(a);
}

}  // namespace
