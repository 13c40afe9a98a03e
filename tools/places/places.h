// SPDX-License-Identifier: MIT
// Words and registers by name, as test files and mic1diff --final write
// them: "22", "20..22", "0..19, 23..40", "ac", "r3".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A memory word or a register.
struct Place {
    bool is_register;
    int index;  // 0..40 or 0..15
};

// A place or a list of them, the whole of text. On a fault the result is
// false, with the message and the offset into text where it is.
bool parse_places(const std::string& text, std::vector<Place>& places, std::string& message, size_t& at);

// The same from pos in a longer line, which it leaves after the list.
bool read_places_at(const std::string& text, size_t& pos, std::vector<Place>& places, std::string& message,
                    size_t& at);

// The name of a place in the messages: "word 22", "register ac".
std::string place_name(const Place& place);

// What stands at pos, for "found ..." in a message: "'x'", or "the end of
// the line"; control characters as \xNN.
std::string found_at(const std::string& text, size_t pos);

// Decimal digits from pos, at most 12 figures kept (more reads as too
// large); false when there are none or a letter follows them.
bool read_decimal(const std::string& text, size_t& pos, uint64_t& value);
