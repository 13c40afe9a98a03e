// SPDX-License-Identifier: MIT
// The results of a grading run as text: the lines on standard output, a CSV
// grade sheet and JUnit XML.
#pragma once
#include <string>
#include <vector>

#include "tools/mic1test/grading.h"

struct HandinResults {
    std::string name;  // as given on the command line
    std::vector<CaseResult> cases;
};

// "PASS name (N cycles)" or "FAIL name (20=-3): message".
std::string case_line(const TestCase& test_case, const CaseResult& result);

// The line as a student may see it: a hidden case keeps its inputs and its
// message to itself.
std::string student_case_line(const TestCase& test_case, const CaseResult& result);

struct Score {
    int points, max_points;  // of the cases that passed, of all
    int passed, cases;
};
Score score_of(const TestFile& tests, const HandinResults& handin);
// "7 of 10 points, 5 of 7 cases"
std::string score_line(const Score& score);

// The results file of course autograders for one hand-in:
// {"score": ..., "tests": [{"name", "score", "max_score", "output", "visibility"}]}.
std::string gradescope_json(const TestFile& tests, const HandinResults& handin);

// A hand-in's results to hand back to its student, in Markdown: the score,
// every case with its verdict, and for a failing one its message and
// (partings[k], when not empty) where its log parts from the reference's.
// Hidden cases show only their verdict.
std::string report_text(const TestFile& tests, const HandinResults& handin, const std::vector<std::string>& partings);

// hand-in,case,result,cycles,message, with a header row; with points, a
// points column and a TOTAL row per hand-in.
std::string csv_sheet(const TestFile& tests, const std::vector<HandinResults>& handins);

// A testsuite per hand-in, a testcase per case; with points, the score as
// the testsuite's properties.
std::string junit_sheet(const TestFile& tests, const std::vector<HandinResults>& handins);

// Text as it may go to a terminal or a script: a newline shows as "\n", a
// control character (C0, DEL, C1), a bidirectional override or isolate, and
// a byte that is no UTF-8 as '?', so that no name can begin a line of its
// own, write over one or turn its order round.
std::string shown_text(const std::string& text);
// The same for each line of a message of several, the line ends kept.
std::string shown_lines(const std::string& text);

// A CSV field as RFC 4180 has it, kept as text where a spreadsheet would
// take it for a formula; a NUL and a byte that is no UTF-8 as '?'.
std::string csv_field(const std::string& value);
