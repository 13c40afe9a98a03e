// SPDX-License-Identifier: MIT
#include "tools/mic1test/sheets.h"

namespace {

// Turns graded cases into three kinds of text: a line for standard output, rows of a CSV sheet and
// a JUnit XML document. case_line stands by itself, while csv_sheet and junit_sheet walk the
// hand-ins in the order given and append to one string. Both pair result k of a hand-in with case
// k of the test file, so the two lists must run in the same order. Names and messages go through
// csv_field or xml_text on their way into a sheet.
std::string inputs_text(const TestCase& test_case) {
    if (test_case.inputs.empty()) return "";
    std::string text = " (";
    for (size_t i = 0; i < test_case.inputs.size(); i++) text += (i ? ", " : "") + test_case.inputs[i];
    return text + ")";
}

// A field as RFC 4180 has it. Names come from students' files: one that a
// spreadsheet would take for a formula is kept as text.
std::string csv_field(const std::string& value, bool name) {
    std::string text = value;
    // The apostrophe goes in before the test for quoting, so it ends up inside the quotes: the
    // name =A1,B becomes "'=A1,B".
    if (name && !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
        text = "'" + text;
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The length of the UTF-8 sequence at s[i], or 0 when it is none.
size_t utf8_length(const std::string& s, size_t i) {
    unsigned char c = (unsigned char)s[i];
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // C0 and C1 could only start overlong forms, and bytes above F4 would pass U+10FFFF. A
    // sequence cut off by the end of s is refused here, before the loop reads s[i + k].
    if (c == 0xC0 || c == 0xC1 || c > 0xF4 || i + length > s.size()) return 0;
    for (size_t k = 1; k < length; k++)
        if (((unsigned char)s[i + k] & 0xC0) != 0x80) return 0;
    return length;
}

// Text for an XML attribute: what XML 1.0 cannot hold becomes '?'.
std::string xml_text(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        size_t length = utf8_length(s, i);
        if (length == 0 || (c < 32 && c != '\t' && c != '\n')) {
            out += '?';
            i++;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // An XML parser turns a raw newline or tab in an attribute into a space; the character
            // references keep them.
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#9;"; break;
            default: out.append(s, i, length);
        }
        i += length;
    }
    return out;
}

int failures_of(const HandinResults& handin) {
    int failures = 0;
    for (const CaseResult& result : handin.cases) failures += !result.passed;
    return failures;
}

}  // namespace

std::string case_line(const TestCase& test_case, const CaseResult& result) {
    if (result.passed) return "PASS " + test_case.name + " (" + std::to_string(result.cycles) + " cycles)";
    return "FAIL " + test_case.name + inputs_text(test_case) + ": " + result.message;
}

std::string csv_sheet(const TestFile& tests, const std::vector<HandinResults>& handins) {
    std::string text = "hand-in,case,result,cycles,message\r\n";
    for (const HandinResults& handin : handins)
        for (size_t k = 0; k < handin.cases.size(); k++) {
            const CaseResult& result = handin.cases[k];
            // cycles stays blank for a case that did not run, which tells it from a count of 0.
            text += csv_field(handin.name, true) + "," + csv_field(tests.cases[k].name, true) + "," +
                    (result.passed ? "PASS" : "FAIL") + "," + (result.ran ? std::to_string(result.cycles) : "") +
                    "," + csv_field(result.message, false) + "\r\n";
        }
    return text;
}

std::string junit_sheet(const TestFile& tests, const std::vector<HandinResults>& handins) {
    // The totals stand in the root element's start tag, so they are counted before any suite is
    // written.
    int all = 0, failed = 0;
    for (const HandinResults& handin : handins) {
        all += int(handin.cases.size());
        failed += failures_of(handin);
    }
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<testsuites name=\"" + xml_text(tests.path) + "\" tests=\"" + std::to_string(all) + "\" failures=\"" +
            std::to_string(failed) + "\">\n";
    for (const HandinResults& handin : handins) {
        std::string name = xml_text(handin.name);
        // A case that has not passed counts as a failure, so errors is 0.
        text += "  <testsuite name=\"" + name + "\" tests=\"" + std::to_string(handin.cases.size()) +
                "\" failures=\"" + std::to_string(failures_of(handin)) + "\" errors=\"0\">\n";
        for (size_t k = 0; k < handin.cases.size(); k++) {
            const CaseResult& result = handin.cases[k];
            text += "    <testcase classname=\"" + name + "\" name=\"" + xml_text(tests.cases[k].name) + "\"";
            if (result.passed) {
                text += "/>\n";
            } else {
                text += ">\n      <failure message=\"" + xml_text(result.message) + "\"/>\n    </testcase>\n";
            }
        }
        text += "  </testsuite>\n";
    }
    return text + "</testsuites>\n";
}
