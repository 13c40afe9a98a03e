// SPDX-License-Identifier: MIT
// Characters and tokens of a source line, and the error lines that point
// into it. A cursor holds one line (comment already cut off) and its place.
#include <algorithm>

#include "machine/instruction_set.h"
#include "tools/mic1asm/assembler.h"

// Scans one source line through a Cursor and reports errors against it. Most readers skip blanks,
// then take text from pos and move pos past it; those that get the Cursor by value only look
// ahead. Errors run through fail to fail_at, which writes each one to both the error text and the
// fault list until the limit stops it. Spelling hints work in a fixed order: start_near_names sets
// the limit, consider_near_name sees each candidate, and near_names_hint words the result.
static bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
static bool is_name_char(char c) { return is_name_start(c) || is_decimal_digit(c); }

std::string lower(const std::string& s) {
    std::string result = s;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
}

// Past the end this gives '\0', which is no blank, digit or name character, so callers can look
// one ahead without checking the length.
char peek(const Cursor& c, size_t ahead) {
    return c.pos + ahead < c.text->size() ? (*c.text)[c.pos + ahead] : '\0';
}

void skip_blanks(Cursor& c) {
    while (c.pos < c.text->size() && is_blank_char((*c.text)[c.pos])) c.pos++;
}

bool at_end(Cursor& c) {
    skip_blanks(c);
    return c.pos >= c.text->size();
}

// pos counts bytes from 0 and the printed column from 1, so pos 4 is shown as column 5.
std::string where(const Cursor& c, size_t pos) {
    return *c.file + ":" + std::to_string(c.line) + ":" + std::to_string(pos + 1);
}

void fail_at(Assembler& as, const std::string& place, const std::string& message) {
    if (as.stopped) return;
    as.error_count++;
    // The first error over the limit is replaced by the closing message, and from then on the
    // check of stopped drops the rest.
    if (as.error_count > MAX_ERRORS) {
        std::string message = "too many errors (more than " + std::to_string(MAX_ERRORS) + "): stopped here";
        *as.errors += place + ": error: " + message + "\n";
        as.out->faults.push_back(Warning{place, message});
        as.stopped = true;
        return;
    }
    *as.errors += place + ": error: " + message + "\n";
    as.out->faults.push_back(Warning{place, message});
}

void fail(Assembler& as, const Cursor& c, size_t pos, const std::string& message) {
    fail_at(as, where(c, pos), message);
}

// Skips no blanks and accepts a leading digit, so a caller that needs a real name tests
// is_name_start first. Where no name character stands, it returns "" and leaves pos alone.
std::string read_identifier(Cursor& c) {
    size_t start = c.pos;
    while (c.pos < c.text->size() && is_name_char((*c.text)[c.pos])) c.pos++;
    return c.text->substr(start, c.pos - start);
}

std::string found_text(Cursor c) {
    skip_blanks(c);
    if (c.pos >= c.text->size()) return "the end of the line";
    char first = peek(c);
    if (is_name_char(first)) return "'" + read_identifier(c) + "'";
    // A UTF-8 character is shown whole, not as its first byte alone.
    const std::string& text = *c.text;
    size_t length = 1;
    // A byte from 0xC0 up leads a UTF-8 sequence and the bytes 0x80 to 0xBF continue it: C3 A9
    // gives length 2.
    if (static_cast<unsigned char>(first) >= 0xC0)
        while (c.pos + length < text.size() && (static_cast<unsigned char>(text[c.pos + length]) & 0xC0) == 0x80)
            length++;
    return "'" + text.substr(c.pos, length) + "'";
}

std::string read_word(Cursor& c) {
    skip_blanks(c);
    size_t start = c.pos;
    char first = peek(c);
    // A sign belongs to the word only when a digit follows: "-5" is read whole, while "-x" gives
    // "" with the cursor still on the sign.
    if ((first == '+' || first == '-') && is_decimal_digit(peek(c, 1))) c.pos++;
    else if (!is_name_char(first)) return "";
    while (c.pos < c.text->size() && is_name_char((*c.text)[c.pos])) c.pos++;
    return c.text->substr(start, c.pos - start);
}

bool take_char(Cursor& c, char expected) {
    skip_blanks(c);
    if (peek(c) != expected) return false;
    c.pos++;
    return true;
}

// The two characters must touch: ": =" is no assignment.
bool next_is_assign(Cursor c) {
    skip_blanks(c);
    return peek(c) == ':' && peek(c, 1) == '=';
}

// value counts only when this returns true: "12ab" puts the cursor back before the 1 but has
// already set value to 12.
bool read_number(Cursor& c, long long& value) {
    skip_blanks(c);
    size_t start = c.pos;
    bool negative = false;
    if (peek(c) == '+' || peek(c) == '-') {
        negative = peek(c) == '-';
        c.pos++;
    }
    if (!is_decimal_digit(peek(c))) {
        c.pos = start;
        return false;
    }
    value = 0;
    while (is_decimal_digit(peek(c))) {
        // Once value reaches 1000000000000, further digits are passed over but not added. It stays
        // below ten times that, so it can't overflow however long the number is.
        if (value < 1000000000000LL) value = value * 10 + (peek(c) - '0');
        c.pos++;
    }
    if (is_name_char(peek(c))) {  // 12ab is no number
        c.pos = start;
        return false;
    }
    if (negative) value = -value;
    return true;
}

bool take_keyword(Assembler& as, Cursor& c, const char* keyword, const char* after) {
    skip_blanks(c);
    size_t pos = c.pos;
    if (is_name_start(peek(c))) {
        // The copy moves instead of c, so after another word the cursor still stands where the
        // error points. Only the source word is lowered, so keyword must be given in lower case.
        Cursor probe = c;
        if (lower(read_identifier(probe)) == keyword) {
            c = probe;
            return true;
        }
    }
    fail(as, c, pos, std::string("expected '") + keyword + "' after '" + after + "', found " + found_text(c));
    return false;
}

bool expect_line_end(Assembler& as, Cursor& c, const char* after) {
    if (at_end(c)) return true;
    fail(as, c, c.pos, std::string("expected the end of the line ") + after + ", found " + found_text(c));
    return false;
}

// The edits (a character changed, added, dropped, or two swapped) that
// turn a into b, both at most MAX_NEAR_LENGTH long; no heap, since a hint
// may compare a word with many thousands of labels.
constexpr size_t MAX_NEAR_LENGTH = 34;
// d[i][j] is the distance between the first i characters of a and the first j of b. Nothing here
// checks the lengths; consider_near_name keeps them within the table.
static int typing_distance(const std::string& a, const std::string& b) {
    int d[MAX_NEAR_LENGTH + 1][MAX_NEAR_LENGTH + 1];
    for (size_t i = 0; i <= a.size(); i++) d[i][0] = int(i);
    for (size_t j = 0; j <= b.size(); j++) d[0][j] = int(j);
    for (size_t i = 1; i <= a.size(); i++) {
        for (size_t j = 1; j <= b.size(); j++) {
            int change = a[i - 1] == b[j - 1] ? 0 : 1;
            int best = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours cost one edit instead of two changes: "laod" is 1 away from
            // "load".
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, d[i - 2][j - 2] + 1);
            d[i][j] = best;
        }
    }
    return d[a.size()][b.size()];
}

void start_near_names(NearNames& near, const std::string& word, bool any_case) {
    near.typed = any_case ? lower(word) : word;
    near.any_case = any_case;
    near.closest.clear();
    // One slip in a short name, two in a longer one; never a whole word.
    near.limit = near.typed.size() <= 4 ? 1 : 2;
    // The limit stays below the word's length: one letter gives 0 and an empty word -1, and both
    // switch the hints off.
    if (near.limit >= int(near.typed.size())) near.limit = int(near.typed.size()) - 1;
    // 32 characters plus a limit of 2 is just the 34 that the distance table holds.
    if (near.typed.size() > 32) near.limit = -1;
}

void consider_near_name(NearNames& near, const std::string& name) {
    if (near.limit < 1) return;
    long difference = long(name.size()) - long(near.typed.size());
    // Each edit changes the length by at most one, so a larger difference rules the name out
    // before the table is filled.
    if (difference > near.limit || -difference > near.limit) return;
    int distance = typing_distance(near.typed, near.any_case ? lower(name) : name);
    if (distance == 0 || distance > near.limit) return;
    // A closer name throws out the earlier ones and tightens the limit; an equally close one joins
    // them. Distances 2, 1, 2 leave only the second name.
    if (distance < near.limit) near.closest.clear();
    near.limit = distance;
    near.closest.push_back(name);
}

std::string near_names_hint(const NearNames& near, size_t most) {
    if (near.closest.empty()) return "";
    size_t shown = std::min(near.closest.size(), most);
    std::string hint = " (did you mean ";
    // Three names come out as "a, b or c"; the " or " goes before the last one shown, even when
    // most cut the list short.
    for (size_t i = 0; i < shown; i++)
        hint += std::string(i == 0 ? "" : i + 1 == shown ? " or " : ", ") + near.closest[i];
    return hint + "?)";
}

std::string did_you_mean(const std::string& word, const std::vector<const char*>& names) {
    NearNames near;
    start_near_names(near, word, true);
    for (const char* name : names) consider_near_name(near, name);
    return near_names_hint(near, names.size());
}

std::string register_hint(const std::string& word) {
    // Registers without a name of their own are left out of the hint.
    std::vector<const char*> names;
    for (const RegisterName& entry : register_table)
        if (entry.name) names.push_back(entry.name);
    return did_you_mean(word, names);
}
