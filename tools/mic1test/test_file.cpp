// SPDX-License-Identifier: MIT
// The test file, one directive a line:
//   test NAME                  starts a case
//   set WHERE = VALUE          words or registers before the run
//   expect WHERE = VALUE       their values after it
//   expect WHERE = reference   the same as the reference program's
//   expect WHERE unchanged     as they were after the sets
//   expect WHERE [not] written stored into at least once, or never
//   expect cycles <= N         a grading criterion
//   points N                   what a case is worth (1 when none is given)
//   hidden                     a case whose values students do not see
//   max-cycles N               the runaway cap
//   micro FILE, mac1 FILE      the microprogram or Mac-1 program of another file
// Before the first test they hold for every case. '#' starts a comment.
#include "tools/mic1test/test_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "machine/instruction_set.h"

namespace {

// Reads the test file's text into a TestFile, collecting errors as it goes instead of stopping at
// the first. parse_test_file cuts the text into lines and hands each to parse_line, which picks
// the directive and stores its settings either as common ones or as those of the latest case.
// After the last line, combine lays each case's own settings over the common ones. A Parser
// carries the current line number, the error count and the case names through all of this, and
// fail writes messages from it.
constexpr int MAX_ERRORS = 20;

// A position in a line that the cursor does not own, so the string must outlive it. Functions that
// take it by reference move it on; those that take it by value only look ahead.
struct LineCursor {
    const std::string* text;
    size_t pos;
};

// Past the end this gives 0, so callers can test characters without checking the length first.
char peek(const LineCursor& c, size_t ahead = 0) {
    return c.pos + ahead < c.text->size() ? (*c.text)[c.pos + ahead] : 0;
}

void skip_blanks(LineCursor& c) {
    while (peek(c) == ' ' || peek(c) == '\t') c.pos++;
}

bool at_end(LineCursor c) {
    skip_blanks(c);
    return c.pos >= c.text->size();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The hyphen belongs to a word because of "max-cycles". When no word stands at the cursor, the
// result is empty and the cursor stays where it is.
std::string read_word(LineCursor& c) {
    size_t start = c.pos;
    while (is_letter(peek(c)) || is_digit(peek(c)) || peek(c) == '-') c.pos++;
    return c.text->substr(start, c.pos - start);
}

std::string lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return s;
}

// What stands at the cursor, for "found ..." in a message.
std::string found_text(LineCursor c) { return found_at(*c.text, c.pos); }

// Decimal digits of at most 12 figures; more reads as too large.
bool read_count(LineCursor& c, uint64_t& value) { return read_decimal(*c.text, c.pos, value); }

// A place list; message and at tell the first fault.
bool read_places(LineCursor& c, std::vector<Place>& places, std::string& message, size_t& at) {
    return read_places_at(*c.text, c.pos, places, message, at);
}

// A value as .word takes it, or in 0x hex: -32768..65535.
bool read_value(LineCursor& c, Word& value, std::string& message, size_t& at) {
    skip_blanks(c);
    size_t start = c.pos;
    at = start;
    bool negative = false;
    if (peek(c) == '+' || peek(c) == '-') {
        negative = peek(c) == '-';
        c.pos++;
    }
    long long magnitude = 0;
    bool digits = false;
    if (peek(c) == '0' && (peek(c, 1) == 'x' || peek(c, 1) == 'X')) {
        c.pos += 2;
        for (;;) {
            char ch = peek(c);
            int digit = is_digit(ch) ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
            if (digit < 0) break;
            // The number stops growing once it reaches 10^12, so a long row of digits cannot
            // overflow. The digits are still consumed, so the message can quote the whole value.
            if (magnitude < 1000000000000LL) magnitude = magnitude * 16 + digit;
            digits = true;
            c.pos++;
        }
    } else {
        while (is_digit(peek(c))) {
            if (magnitude < 1000000000000LL) magnitude = magnitude * 10 + (peek(c) - '0');
            digits = true;
            c.pos++;
        }
    }
    // This refuses "0x" without digits and also "12ab", where a letter follows the number. The
    // text is quoted from start, so that a sign is shown as well.
    if (!digits || is_letter(peek(c)) || is_digit(peek(c))) {
        message = "expected a value (-32768..65535, decimal or 0x hex), found " + found_text(LineCursor{c.text, start});
        return false;
    }
    long long v = negative ? -magnitude : magnitude;
    if (v < -32768 || v > 65535) {
        message = "value " + c.text->substr(start, c.pos - start) + " is outside -32768..65535";
        return false;
    }
    // The value is reduced to 16 bits, so -1 and 65535 both become 0xFFFF, and an expectation
    // cannot tell them apart.
    value = Word(uint16_t(v));
    return true;
}

// file and errors belong to the caller of parse_test_file. line has to be set before fail is
// called, since messages take their line number from it.
struct Parser {
    TestFile* file;
    std::string* errors;
    int error_count;
    int line;
    std::string folder;  // of the test file, with its '/'; "" for the current one
    std::unordered_map<std::string, int> case_lines;  // each case's name, and its line
};

void fail(Parser& p, size_t at, const std::string& message) {
    // Errors past the limit are still counted, since parse_test_file reports how many were left
    // out and returns success only for a count of 0.
    p.error_count++;
    if (p.error_count > MAX_ERRORS) return;
    *p.errors += p.file->path + ":" + std::to_string(p.line) + ":" + std::to_string(at + 1) + ": error: " + message + "\n";
}

bool expect_end(Parser& p, LineCursor c) {
    if (at_end(c)) return true;
    skip_blanks(c);
    fail(p, c.pos, "expected the end of the line, found " + found_text(c));
    return false;
}

// The place list as it is written, without blanks: "22..40".
std::string compact(const std::string& text, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; i++)
        if (text[i] != ' ' && text[i] != '\t') out += text[i];
    return out;
}

// Nothing is stored until the whole line has been read, so a faulty set leaves the settings as
// they were. Later sets of the same place win.
void parse_set(Parser& p, LineCursor c, CaseSettings& into, TestCase* test_case) {
    std::vector<Place> places;
    std::string message;
    size_t at = 0;
    skip_blanks(c);
    size_t where_start = c.pos;
    if (!read_places(c, places, message, at)) return fail(p, at, message);
    size_t where_end = c.pos;
    skip_blanks(c);
    if (peek(c) != '=') return fail(p, c.pos, "expected '=' and a value after the places, found " + found_text(c));
    c.pos++;
    Word value;
    skip_blanks(c);
    size_t value_start = c.pos;
    if (!read_value(c, value, message, at)) return fail(p, at, message);
    size_t value_end = c.pos;
    if (!expect_end(p, c)) return;
    for (const Place& place : places) {
        if (place.is_register) {
            into.register_set[place.index] = true;
            into.register_value[place.index] = value;
        } else {
            into.word_set[place.index] = true;
            into.word_value[place.index] = value;
        }
    }
    // Only a case's own sets are listed as its inputs; for a common set test_case is null. "set 20
    // = -3" adds "20=-3", which a failing case's line then shows.
    if (test_case)
        test_case->inputs.push_back(compact(*c.text, where_start, where_end) + "=" +
                                    c.text->substr(value_start, value_end - value_start));
}

void parse_expect(Parser& p, LineCursor c, CaseSettings& into) {
    skip_blanks(c);
    // The word is read on a copy, so that c still stands at the start of the place list when it is
    // not "cycles".
    LineCursor probe = c;
    if (lower(read_word(probe)) == "cycles") {
        skip_blanks(probe);
        if (peek(probe) != '<' || peek(probe, 1) != '=')
            return fail(p, probe.pos, "expected '<=' and a number of cycles, found " + found_text(probe));
        probe.pos += 2;
        skip_blanks(probe);
        uint64_t count;
        size_t start = probe.pos;
        if (!read_count(probe, count) || count >= 1000000000000ULL)
            return fail(p, start, "expected a number of cycles, found " + found_text(LineCursor{probe.text, start}));
        if (!expect_end(p, probe)) return;
        into.cycles_checked = true;
        into.cycles_at_most = count;
        into.expects_something = true;
        return;
    }
    std::vector<Place> places;
    std::string message;
    size_t at = 0;
    if (!read_places(c, places, message, at)) return fail(p, at, message);
    skip_blanks(c);
    Expectation expectation = {EXPECT_VALUE, 0, p.line};
    if (peek(c) == '=') {
        c.pos++;
        skip_blanks(c);
        LineCursor word = c;
        if (lower(read_word(word)) == "reference") {
            expectation.kind = EXPECT_REFERENCE;
            // Only the first line that asks for a reference is kept. 0 can mean none, since lines
            // count from 1.
            if (!p.file->reference_line) p.file->reference_line = p.line;
            c = word;
        } else if (!read_value(c, expectation.value, message, at)) {
            return fail(p, at, message);
        }
    } else {
        LineCursor word = c;
        std::string kind = lower(read_word(word));
        // WRITE_FREE stands here for neither form found. "not" without "written" after it leaves
        // it so, and ends in the error below.
        WriteKind writes = WRITE_FREE;
        if (kind == "written") {
            writes = WRITE_SOME;
        } else if (kind == "not") {
            LineCursor next = word;
            skip_blanks(next);
            if (lower(read_word(next)) == "written") writes = WRITE_NEVER, word = next;
        }
        if (writes != WRITE_FREE) {
            if (!expect_end(p, word)) return;
            // Write checks have arrays of their own, so one place can have both an expected value
            // and a write check.
            for (const Place& place : places)
                (place.is_register ? into.register_writes : into.word_writes)[place.index] = writes;
            into.expects_something = true;
            into.checks_writes = true;
            return;
        }
        if (kind != "unchanged")
            return fail(p, c.pos,
                        "expected '= VALUE', '= reference', 'unchanged', 'written' or 'not written', found " +
                            found_text(c));
        expectation.kind = EXPECT_UNCHANGED;
        c = word;
    }
    if (!expect_end(p, c)) return;
    // A place holds a single expectation, so a later expect for it replaces the earlier one.
    for (const Place& place : places) {
        if (place.is_register)
            into.register_expect[place.index] = expectation;
        else
            into.word_expect[place.index] = expectation;
    }
    into.expects_something = true;
}

void parse_file_name(Parser& p, LineCursor c, std::string& into, const char* directive) {
    skip_blanks(c);
    // The name is the rest of the line, so it may contain blanks. It cannot contain '#', since
    // parse_test_file has cut the line there.
    std::string name = c.text->substr(c.pos);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name.empty()) return fail(p, c.pos, std::string(directive) + " needs the name of a program file or source");
    // A relative name is taken from the test file's folder, not the current one: "add.mac" named
    // in "tests/a.txt" becomes "tests/add.mac".
    into = name[0] == '/' ? name : p.folder + name;
}

void parse_line(Parser& p, const std::string& line) {
    LineCursor c = {&line, 0};
    skip_blanks(c);
    if (at_end(c)) return;
    size_t start = c.pos;
    std::string keyword = lower(read_word(c));
    // Both current and into may point into the vector of cases. The push_back in the test branch
    // can move its elements, so neither may be used after it.
    TestCase* current = p.file->cases.empty() ? nullptr : &p.file->cases.back();
    CaseSettings& into = current ? current->own : p.file->common;
    if (keyword == "test") {
        // read_word stops at the first character that is no part of a word, so "test=add" gets
        // here with the keyword "test" and is refused. A bare "test" goes on to the message about
        // the missing name.
        if (peek(c) != ' ' && peek(c) != '\t' && c.pos < line.size())
            return fail(p, start, "unknown directive " + found_text(LineCursor{&line, start}));
        skip_blanks(c);
        std::string name = line.substr(c.pos);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name.empty()) return fail(p, c.pos, "a case needs a name: test NAME");
        // emplace leaves an existing entry alone, so on a duplicate other still holds the line of
        // the first case with that name.
        auto [other, added] = p.case_lines.emplace(name, p.line);
        if (!added)
            return fail(p, c.pos, "a case named '" + name + "' stands at line " + std::to_string(other->second) + " already");
        TestCase test_case = {};
        test_case.name = name;
        test_case.line = p.line;
        p.file->cases.push_back(test_case);
    } else if (keyword == "set") {
        parse_set(p, c, into, current);
    } else if (keyword == "expect") {
        parse_expect(p, c, into);
    } else if (keyword == "max-cycles") {
        skip_blanks(c);
        size_t at = c.pos;
        uint64_t count;
        // 0 is refused because combine reads a max_cycles of 0 as not given.
        if (!read_count(c, count) || count == 0 || count >= 1000000000000ULL)
            return fail(p, at, "max-cycles takes a number of cycles, 1 or more, found " + found_text(LineCursor{&line, at}));
        if (!expect_end(p, c)) return;
        into.max_cycles = count;
    } else if (keyword == "points") {
        skip_blanks(c);
        size_t at = c.pos;
        uint64_t count;
        // 0 is refused here as well, since combine takes it for no points directive and would fall
        // back to the common worth or to 1.
        if (!read_count(c, count) || count == 0 || count > 1000000)
            return fail(p, at, "points takes a number 1..1000000, found " + found_text(LineCursor{&line, at}));
        if (!expect_end(p, c)) return;
        into.points = int(count);
        // One points directive anywhere makes the whole file scored; cases without one then count
        // 1.
        p.file->scored = true;
    } else if (keyword == "hidden") {
        if (!current) return fail(p, start, "hidden belongs to a case: put it after 'test NAME'");
        if (!expect_end(p, c)) return;
        into.hidden = true;
    } else if (keyword == "micro") {
        parse_file_name(p, c, into.micro_file, "micro");
    } else if (keyword == "mac1") {
        parse_file_name(p, c, into.mac1_file, "mac1");
    } else {
        fail(p, start, "unknown directive " + found_text(LineCursor{&line, start}) +
                           " (test, set, expect, max-cycles, points, hidden, micro, mac1)");
    }
}

// The case's settings: the common ones, and its own over them.
void combine(const CaseSettings& common, const CaseSettings& own, CaseSettings& out) {
    // Starting from a copy of the common settings, each place changes only where the case says
    // something about it. A case can therefore replace a common expectation but not remove it.
    out = common;
    for (int i = 0; i < MEMORY_WORDS; i++) {
        if (own.word_set[i]) {
            out.word_set[i] = true;
            out.word_value[i] = own.word_value[i];
        }
        if (own.word_expect[i].kind != EXPECT_NONE) out.word_expect[i] = own.word_expect[i];
        // Compared apart from the value expectation, so a case may override one of the two and
        // keep the other from the common settings.
        if (own.word_writes[i] != WRITE_FREE) out.word_writes[i] = own.word_writes[i];
    }
    for (int r = 0; r < REGISTER_COUNT; r++) {
        if (own.register_set[r]) {
            out.register_set[r] = true;
            out.register_value[r] = own.register_value[r];
        }
        if (own.register_expect[r].kind != EXPECT_NONE) out.register_expect[r] = own.register_expect[r];
        if (own.register_writes[r] != WRITE_FREE) out.register_writes[r] = own.register_writes[r];
    }
    if (own.cycles_checked) {
        out.cycles_checked = true;
        out.cycles_at_most = own.cycles_at_most;
    }
    if (own.max_cycles) out.max_cycles = own.max_cycles;
    // The default comes last, so that it fills in only where neither the case nor the common part
    // gave a cap.
    if (!out.max_cycles) out.max_cycles = DEFAULT_MAX_CYCLES;
    if (!own.micro_file.empty()) out.micro_file = own.micro_file;
    if (!own.mac1_file.empty()) out.mac1_file = own.mac1_file;
    out.expects_something = common.expects_something || own.expects_something;
    out.checks_writes = common.checks_writes || own.checks_writes;
    // With 5 as the common worth, a case with "points 2" is worth 2 and one without is worth 5.
    out.points = own.points ? own.points : common.points ? common.points : 1;
    // Taken from the case alone, since parse_line refuses "hidden" before the first test.
    out.hidden = own.hidden;
}

}  // namespace

bool parse_test_file(const std::string& path, const std::string& text, TestFile& file, std::string& errors) {
    file = TestFile{};
    file.path = path;
    errors.clear();
    Parser p = {&file, &errors, 0, 0, "", {}};
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) p.folder = path.substr(0, slash + 1);
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte order mark
    while (start < text.size()) {
        // The last line needs no newline, and a newline at the very end does not add an empty
        // line.
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // A file with CR LF line ends reads the same as one with plain newlines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The cut is made before any directive is looked at, so a '#' ends a case name too.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        p.line++;
        parse_line(p, line);
        start = end + 1;
    }
    p.line = p.line ? p.line : 1;
    // Reported only when nothing else went wrong, since a misspelt "test" line would itself leave
    // the list empty.
    if (file.cases.empty() && p.error_count == 0) {
        p.line = 1;
        fail(p, 0, "no test case: a case starts with 'test NAME'");
    }
    bool faults_before = p.error_count > 0;  // a broken expect would look like none
    for (TestCase& test_case : file.cases) {
        // own stays as it was parsed; the merged result goes into settings, which the check below
        // and the grade sheets read.
        combine(file.common, test_case.own, test_case.settings);
        if (!test_case.settings.expects_something && !faults_before) {
            p.line = test_case.line;
            fail(p, 0, "case '" + test_case.name + "' checks nothing: it has no expect and there is no common one");
        }
    }
    // With 23 errors, 20 are listed and this line says that 3 more are not shown.
    if (p.error_count > MAX_ERRORS)
        errors += path + ": " + std::to_string(p.error_count - MAX_ERRORS) + " more errors not shown\n";
    return p.error_count == 0;
}

// Only a regular file is a test file; the open does not wait, so that a
// pipe nobody writes is refused rather than waited on for ever.
bool read_test_file(const char* path, std::string& text) {
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat info;
    FILE* file = nullptr;
    // On success the stream takes over the descriptor, and fclose closes both. If file stays null,
    // the descriptor has to be closed here.
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) file = fdopen(descriptor, "rb");
    if (!file) {
        close(descriptor);
        return false;
    }
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart, so it is
    // asked before the stream is closed. After a failure, text may hold the part that was read.
    bool read = !ferror(file);
    fclose(file);
    return read;
}
