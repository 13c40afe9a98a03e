// SPDX-License-Identifier: MIT
#include "tools/places/places.h"

#include <cstdio>

#include "machine/instruction_set.h"
#include "machine/machine.h"

namespace {

// Past the end this yields 0, which is no blank, digit or letter, so the scanning loops stop there
// without a bounds check of their own, and looking one character ahead is fine too.
char peek(const std::string& text, size_t pos) { return pos < text.size() ? text[pos] : 0; }

void skip_blanks(const std::string& text, size_t& pos) {
    while (peek(text, pos) == ' ' || peek(text, pos) == '\t') pos++;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Digits and '-' are taken as well, so a mistyped name such as "ac-1" is looked up and quoted
// whole. The caller has already seen a letter at pos, so the word is not empty.
std::string read_word(const std::string& text, size_t& pos) {
    size_t start = pos;
    while (is_letter(peek(text, pos)) || is_digit(peek(text, pos)) || peek(text, pos) == '-') pos++;
    return text.substr(start, pos - start);
}

// The result is false in every case, so a caller can report and leave in one return statement.
bool fail(std::string& message, size_t& at, const std::string& why, size_t where) {
    message = why;
    at = where;
    return false;
}

}  // namespace

// pos is a copy: skipping blanks here does not move the caller's position. At most 20 bytes are
// shown, up to the next blank.
std::string found_at(const std::string& text, size_t pos) {
    skip_blanks(text, pos);
    if (pos >= text.size()) return "the end of the line";
    size_t end = pos;
    while (end < text.size() && end - pos < 20 && text[end] != ' ' && text[end] != '\t') end++;
    std::string shown;
    for (size_t i = pos; i < end; i++) {
        // Unsigned, so that bytes from 128 up are not negative and do not pass for control
        // characters.
        unsigned char ch = (unsigned char)text[i];
        if (ch < 32 || ch == 127) {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", ch);
            shown += code;
        } else {
            shown += char(ch);
        }
    }
    return "'" + shown + "'";
}

bool read_decimal(const std::string& text, size_t& pos, uint64_t& value) {
    if (!is_digit(peek(text, pos))) return false;
    value = 0;
    while (is_digit(peek(text, pos))) {
        // Once value has reached 1000000000000 further digits are passed over but not added, so a
        // long number cannot wrap round to a small one that looks valid.
        if (value < 1000000000000ULL) value = value * 10 + uint64_t(peek(text, pos) - '0');
        pos++;
    }
    return !is_letter(peek(text, pos));
}

// Places are appended, and those read before a fault stay in the list. "20..22, ac" adds words 20,
// 21 and 22, then the register.
bool read_places_at(const std::string& text, size_t& pos, std::vector<Place>& places, std::string& message,
                    size_t& at) {
    for (;;) {
        skip_blanks(text, pos);
        size_t start = pos;
        if (is_digit(peek(text, pos))) {
            uint64_t first = 0, last = 0;
            if (!read_decimal(text, pos, first))
                return fail(message, at, "expected an address 0..40 or a register, found " + found_at(text, start), start);
            last = first;
            if (peek(text, pos) == '.' && peek(text, pos + 1) == '.') {
                pos += 2;
                size_t last_start = pos;
                if (!read_decimal(text, pos, last))
                    return fail(message, at, "expected the last address of the range, found " + found_at(text, last_start),
                                last_start);
                // Both ends are checked before the loop below, which bounds its length and keeps
                // the cast to int exact. "5..50" is reported at offset 3, where the 50 stands.
                if (last > LAST_DATA_WORD)
                    return fail(message, at, "address " + std::to_string(last) + " is outside memory 0..40", last_start);
            }
            if (first > LAST_DATA_WORD)
                return fail(message, at, "address " + std::to_string(first) + " is outside memory 0..40", start);
            if (last < first)
                return fail(message, at, "the range " + std::to_string(first) + ".." + std::to_string(last) + " runs backwards",
                            start);
            for (uint64_t i = first; i <= last; i++) places.push_back(Place{false, int(i)});
        } else if (is_letter(peek(text, pos))) {
            std::string name = read_word(text, pos);
            int reg = find_register(name.c_str());
            if (reg < 0)
                return fail(message, at, "no register is called '" + name + "' (r0..r15, pc, ac, sp, ir, tir, a..f)", start);
            places.push_back(Place{true, reg});
        } else {
            return fail(message, at, "expected an address 0..40 or a register, found " + found_at(text, pos), start);
        }
        skip_blanks(text, pos);
        // A comma demands another place: "20," fails on the next round with "the end of the line".
        if (peek(text, pos) != ',') return true;
        pos++;
    }
}

bool parse_places(const std::string& text, std::vector<Place>& places, std::string& message, size_t& at) {
    size_t pos = 0;
    if (!read_places_at(text, pos, places, message, at)) return false;
    skip_blanks(text, pos);
    if (pos < text.size()) return fail(message, at, "expected ',' or the end, found " + found_at(text, pos), pos);
    return true;
}

std::string place_name(const Place& place) {
    if (!place.is_register) return "word " + std::to_string(place.index);
    const char* name = register_table[place.index].name;
    return std::string("register ") + (name ? name : "r" + std::to_string(place.index));
}
