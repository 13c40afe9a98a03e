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

// hand-in,case,result,cycles,message, with a header row.
std::string csv_sheet(const TestFile& tests, const std::vector<HandinResults>& handins);

// A testsuite per hand-in, a testcase per case.
std::string junit_sheet(const TestFile& tests, const std::vector<HandinResults>& handins);

// Text as it may go to a terminal or a script: a newline shows as "\n", a
// control character (C0, DEL, C1), a bidirectional override or isolate, and
// a byte that is no UTF-8 as '?', so that no name can begin a line of its
// own, write over one or turn its order round.
std::string shown_text(const std::string& text);

// A CSV field as RFC 4180 has it, kept as text where a spreadsheet would
// take it for a formula.
std::string csv_field(const std::string& value);
