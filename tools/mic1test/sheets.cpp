// SPDX-License-Identifier: MIT
#include "tools/mic1test/sheets.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Turns grading results into text for several readers: terminal lines, a CSV sheet, JUnit XML,
// autograder JSON and a Markdown report. Each format has its own escaping function, and those for
// XML, CSV, JSON and shown_text step through the input with utf8_decode. score_of adds up the
// points that the JSON, the report and the scored sheets show. Results and test cases are paired
// by index throughout, so a hand-in's cases must stand in the order of the test file's.
std::string inputs_text(const TestCase& test_case) {
    if (test_case.inputs.empty()) return "";
    std::string text = " (";
    for (size_t i = 0; i < test_case.inputs.size(); i++) text += (i ? ", " : "") + test_case.inputs[i];
    return text + ")";
}

// The length of the UTF-8 sequence at s[i] and its character, or 0 when
// the bytes are none (a short form, a surrogate, past U+10FFFF, cut off).
size_t utf8_decode(const std::string& s, size_t i, uint32_t& code) {
    unsigned char c = (unsigned char)s[i];
    // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
    // byte such as 0xA9 matches no pattern and gives 0.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > s.size()) return 0;
    // The shifted mask keeps only the payload bits of the first byte. For C3 A9 it is 0x1F, which
    // leaves 3, and the loop then makes 3 << 6 | 0x29 = 0xE9.
    code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; k++) {
        unsigned char next = (unsigned char)s[i + k];
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // The smallest character each length may encode, indexed by length. C0 80 decodes to 0, which
    // is below 0x80, and is refused as a short form.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Text for an XML attribute: a character XML 1.0 cannot hold (a control
// character, U+FFFE, U+FFFF, bytes that are no UTF-8) becomes '?'.
std::string xml_text(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t code = 0;
        size_t length = utf8_decode(s, i, code);
        // A carriage return is not among the allowed controls, so it becomes '?' too.
        bool allowed = length && (code >= 0x20 || code == '\t' || code == '\n') && code != 0xFFFE && code != 0xFFFF;
        if (!allowed) {
            out += '?';
            // A bad byte is passed over alone, so decoding can pick up again at the next one. A
            // well-formed but forbidden character is passed over whole and gives a single '?'.
            i += length ? length : 1;
            continue;
        }
        switch (code) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // An XML reader turns a literal newline or tab in an attribute into a space, while a
            // character reference keeps it.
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

// A field as RFC 4180 has it. Names and messages come from students'
// files: a field that a spreadsheet would take for a formula (one that
// starts with = + - @, a tab or a carriage return, blanks before them
// included) is kept as text.
std::string csv_field(const std::string& value) {
    // No NUL and no byte that is no UTF-8 reaches a sheet, where a reader
    // would cut the field or refuse the file: each is '?', as on standard
    // output; the rest stays as it is.
    std::string text;
    for (size_t i = 0; i < value.size();) {
        uint32_t code = 0;
        size_t length = utf8_decode(value, i, code);
        if (length == 0 || code == 0) text += '?';
        else text.append(value, i, length);
        i += length ? length : 1;
    }
    // Blanks are passed over first, so "  =1+1" is caught at index 2. A plain negative number
    // counts as well: "-3" becomes "'-3".
    size_t first = text.find_first_not_of(" \t\r\n");
    // strchr would also match a NUL against the end of its list, but the loop above has already
    // turned each NUL into '?'.
    bool formula = !text.empty() && (text[0] == '\t' || text[0] == '\r' ||
                                     (first != std::string::npos && strchr("=+-@", text[first])));
    if (formula) text = "'" + text;
    // The apostrophe is added before this test, so it ends up inside the quotes. A field without
    // commas, quotes or line ends goes out bare.
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string shown_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        size_t length = utf8_decode(text, i, code);
        // The newline has to be tested first, since its code is below 0x20 and the next branch
        // would make it '?'.
        if (length == 1 && code == '\n') {
            out += "\\n";
        } else if (length == 0 || code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
                   (code >= 0x2066 && code <= 0x2069)) {
            out += '?';
        } else {
            out.append(text, i, length);
        }
        i += length ? length : 1;
    }
    return out;
}

std::string shown_lines(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a newline is returned without one, so the result has as many line
        // ends as the text.
        if (end == std::string::npos) return out + shown_text(text.substr(at));
        out += shown_text(text.substr(at, end - at)) + "\n";
        at = end + 1;
    }
    return out;
}

std::string case_line(const TestCase& test_case, const CaseResult& result) {
    if (result.passed) return "PASS " + test_case.name + " (" + std::to_string(result.cycles) + " cycles)";
    return "FAIL " + test_case.name + inputs_text(test_case) + ": " + result.message;
}

std::string student_case_line(const TestCase& test_case, const CaseResult& result) {
    if (!test_case.settings.hidden) return case_line(test_case, result);
    // Only the name and the verdict are given. Even the cycle count that case_line adds to a pass
    // is left out.
    return (result.passed ? "PASS " : "FAIL ") + test_case.name + " (a hidden case)";
}

Score score_of(const TestFile& tests, const HandinResults& handin) {
    Score score = {0, 0, 0, int(handin.cases.size())};
    // The worth comes from the test file and the verdict from the result with the same index. With
    // worths 2, 1 and 4 and the second case failed, this gives 6 of 7 points and 2 of 3 cases.
    for (size_t k = 0; k < handin.cases.size() && k < tests.cases.size(); k++) {
        int worth = tests.cases[k].settings.points;
        score.max_points += worth;
        if (handin.cases[k].passed) {
            score.points += worth;
            score.passed++;
        }
    }
    return score;
}

std::string score_line(const Score& score) {
    return std::to_string(score.points) + " of " + std::to_string(score.max_points) + " points, " +
           std::to_string(score.passed) + " of " + std::to_string(score.cases) + " cases";
}

namespace {

// A JSON string: UTF-8 kept, what is no UTF-8 as '?', controls escaped.
std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        uint32_t code = 0;
        size_t length = utf8_decode(s, i, code);
        if (!length) {
            out += '?';
            i++;
            continue;
        }
        // Both characters are ASCII, so the cast to char loses nothing.
        if (code == '"' || code == '\\') {
            out += '\\';
            out += char(code);
        } else if (code == '\n') {
            out += "\\n";
        } else if (code < 0x20 || code == 0x7F || code == 0x2028 || code == 0x2029) {
            // The largest code that gets here is 0x2029, so the escape is six characters and a
            // terminator, which fits in eight bytes.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(code));
            out += escaped;
        } else {
            out.append(s, i, length);
        }
        i += length;
    }
    return out + "\"";
}

// Text for Markdown: punctuation that would start markup is escaped, and
// what shown_text would not show is '?', so that a name or a message
// cannot add a link, an image or raw HTML to a report.
std::string markdown_text(const std::string& s) {
    std::string out;
    // Going byte by byte is enough after shown_text: the bytes of a longer UTF-8 character are all
    // 0x80 or above and match nothing in the list. A newline arrives as a backslash and an n, and
    // that backslash is escaped in turn.
    for (char c : shown_text(s)) {
        if (strchr("\\`*_{}[]()<>#+-.!|~&\"'", c) && c) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string gradescope_json(const TestFile& tests, const HandinResults& handin) {
    Score score = score_of(tests, handin);
    std::string text = "{\"score\": " + std::to_string(score.points) + ", \"tests\": [";
    // tests.cases is read with the index of the result, so a hand-in must not hold more results
    // than the test file has cases.
    for (size_t k = 0; k < handin.cases.size(); k++) {
        const TestCase& test_case = tests.cases[k];
        const CaseResult& result = handin.cases[k];
        int worth = test_case.settings.points;
        // The comma goes before every entry but the first, so an empty list still gives valid
        // JSON. The output text comes from student_case_line, so a hidden case's message stays out
        // of it.
        text += std::string(k ? ", " : "") + "{\"name\": " + json_text(test_case.name) +
                ", \"score\": " + std::to_string(result.passed ? worth : 0) +
                ", \"max_score\": " + std::to_string(worth) +
                ", \"output\": " + json_text(student_case_line(test_case, result)) +
                ", \"visibility\": \"" + (test_case.settings.hidden ? "hidden" : "visible") + "\"}";
    }
    return text + "]}\n";
}

std::string report_text(const TestFile& tests, const HandinResults& handin, const std::vector<std::string>& partings) {
    // The path as given: hand-ins of one name in different folders are told
    // apart.
    Score score = score_of(tests, handin);
    std::string text = "# " + markdown_text(handin.name) + "\n\n";
    text += (tests.scored ? score_line(score) : std::to_string(score.passed) + " of " + std::to_string(score.cases) +
                                                    " cases") +
            " passed.\n\n";
    // The header, the rule below it and each row add the points column under the same condition.
    // They must agree, or the table falls apart.
    text += "| Case | Result | Cycles |" + std::string(tests.scored ? " Points |" : "") + "\n";
    text += "|---|---|---|" + std::string(tests.scored ? "---|" : "") + "\n";
    for (size_t k = 0; k < handin.cases.size(); k++) {
        const TestCase& test_case = tests.cases[k];
        const CaseResult& result = handin.cases[k];
        bool hidden = test_case.settings.hidden;
        // The cycles cell stays empty for a case that did not run and for a hidden one.
        text += "| " + markdown_text(test_case.name) + (hidden ? " (hidden)" : "") + " | " +
                (result.passed ? "PASS" : "FAIL") + " | " + (result.ran && !hidden ? std::to_string(result.cycles) : "") +
                " |";
        if (tests.scored)
            text += " " + std::to_string(result.passed ? test_case.settings.points : 0) + " of " +
                    std::to_string(test_case.settings.points) + " |";
        text += "\n";
    }
    // A second pass, so that the details of the failed cases follow the finished table.
    for (size_t k = 0; k < handin.cases.size(); k++) {
        const TestCase& test_case = tests.cases[k];
        const CaseResult& result = handin.cases[k];
        if (result.passed || test_case.settings.hidden) continue;
        // The message as a code block: whatever it holds stays text.
        text += "\n## " + markdown_text(test_case.name) + "\n\n    " + shown_text(case_line(test_case, result)) + "\n";
        // partings may be shorter than the list of cases, or empty when there is nothing to
        // compare.
        if (k < partings.size() && !partings[k].empty()) {
            text += "\nWhere its log first parts from the model solution's:\n\n";
            std::string parting = partings[k];
            // Each line gets its own four blanks, since a line without them would end the code
            // block. When no newline is left, end is the size, at moves past it and the loop
            // stops.
            for (size_t at = 0; at < parting.size();) {
                size_t end = parting.find('\n', at);
                if (end == std::string::npos) end = parting.size();
                text += "    " + shown_text(parting.substr(at, end - at)) + "\n";
                at = end + 1;
            }
        }
    }
    return text;
}

std::string csv_sheet(const TestFile& tests, const std::vector<HandinResults>& handins) {
    // Rows end in CR LF, as RFC 4180 has it.
    std::string text = std::string("hand-in,case,result,cycles,message") + (tests.scored ? ",points" : "") + "\r\n";
    for (const HandinResults& handin : handins) {
        for (size_t k = 0; k < handin.cases.size(); k++) {
            const CaseResult& result = handin.cases[k];
            // The hidden setting is not looked at here, so this sheet holds the messages of hidden
            // cases too.
            text += csv_field(handin.name) + "," + csv_field(tests.cases[k].name) + "," +
                    (result.passed ? "PASS" : "FAIL") + "," + (result.ran ? std::to_string(result.cycles) : "") +
                    "," + csv_field(result.message);
            if (tests.scored) text += "," + std::to_string(result.passed ? tests.cases[k].settings.points : 0);
            text += "\r\n";
        }
        if (tests.scored) {
            Score score = score_of(tests, handin);
            // The empty case and cycles fields keep this row at the six columns of the header,
            // with the score line in the message column.
            text += csv_field(handin.name) + ",,TOTAL,," + csv_field(score_line(score)) + "," +
                    std::to_string(score.points) + "\r\n";
        }
    }
    return text;
}

std::string junit_sheet(const TestFile& tests, const std::vector<HandinResults>& handins) {
    // The totals are counted in a pass of their own because the root element, written first,
    // carries them as attributes.
    int all = 0, failed = 0;
    for (const HandinResults& handin : handins) {
        all += int(handin.cases.size());
        failed += failures_of(handin);
    }
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<testsuites name=\"" + xml_text(tests.path) + "\" tests=\"" + std::to_string(all) + "\" failures=\"" +
            std::to_string(failed) + "\">\n";
    for (const HandinResults& handin : handins) {
        // Escaped once, then used both for the testsuite and as the classname of each of its
        // cases.
        std::string name = xml_text(handin.name);
        text += "  <testsuite name=\"" + name + "\" tests=\"" + std::to_string(handin.cases.size()) +
                "\" failures=\"" + std::to_string(failures_of(handin)) + "\" errors=\"0\">\n";
        if (tests.scored) {
            Score score = score_of(tests, handin);
            text += "    <properties>\n      <property name=\"score\" value=\"" + std::to_string(score.points) +
                    "\"/>\n      <property name=\"max_score\" value=\"" + std::to_string(score.max_points) +
                    "\"/>\n    </properties>\n";
        }
        for (size_t k = 0; k < handin.cases.size(); k++) {
            const CaseResult& result = handin.cases[k];
            text += "    <testcase classname=\"" + name + "\" name=\"" + xml_text(tests.cases[k].name) + "\"";
            // Any case that did not pass is written as a failure, whether it ran or not. This
            // matches failures_of, so the counts above agree with the elements.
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
