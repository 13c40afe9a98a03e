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
