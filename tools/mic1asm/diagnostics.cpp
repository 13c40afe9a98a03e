// SPDX-License-Identifier: MIT
// An assembly's errors and warnings as data for an editor: each with its
// file, line and column, and its place in the edited text as a browser
// counts it.
#include <cstdio>

#include "tools/mic1asm/asm.h"

// The length of the UTF-8 sequence that starts at i, or 0 when none does.
static size_t utf8_length(const std::string& text, size_t i) {
    unsigned char lead = (unsigned char)text[i];
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                  : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; k++)
        if (((unsigned char)text[i + k] & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    unsigned char second = (unsigned char)text[i + 1];
    if (length == 3 && ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))) return 0;
    if (length == 4 && ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))) return 0;
    return length;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        size_t length = utf8_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

namespace {

struct Place {
    std::string file;
    int line, column;  // 0 when the message names the file alone
};

bool all_digits(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "FILE:LINE:COL", read from the right: a file's name may hold ':'.
Place place_of(const std::string& where) {
    size_t last = where.rfind(':');
    size_t before = last == std::string::npos || last == 0 ? std::string::npos : where.rfind(':', last - 1);
    if (before == std::string::npos) return Place{where, 0, 0};
    std::string line = where.substr(before + 1, last - before - 1), column = where.substr(last + 1);
    if (!all_digits(line) || !all_digits(column)) return Place{where, 0, 0};
    return Place{where.substr(0, before), std::stoi(line), std::stoi(column)};
}

// The place in UTF-16 units into text, as the assembler counted it: lines
// split at '\n', a byte order mark and carriage returns outside the
// columns, which count bytes from 1.
long utf16_offset(const std::string& text, int line, int column) {
    size_t i = 0;
    long units = 0;
    auto take = [&](size_t at) {  // the UTF-16 units of the byte at
        unsigned char c = (unsigned char)text[at];
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    };
    for (int n = 1; n < line; n++) {
        while (i < text.size() && text[i] != '\n') take(i++);
        if (i == text.size()) return units;
        take(i++);
    }
    if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        units++;
        i = 3;
    }
    for (int counted = 1; counted < column && i < text.size() && text[i] != '\n'; i++) {
        if (text[i] != '\r') counted++;
        take(i);
    }
    return units;
}

void add_diagnostic(std::string& out, const Warning& item, const char* severity, const std::string& name,
                    const std::string& text) {
    Place place = place_of(item.where);
    long offset = place.file == name && place.line > 0 ? utf16_offset(text, place.line, place.column) : -1;
    out += out.size() > 1 ? ",{" : "{";
    out += "\"file\":" + json_string(place.file) + ",\"line\":" + std::to_string(place.line) +
           ",\"column\":" + std::to_string(place.column) + ",\"offset\":" + std::to_string(offset) +
           ",\"severity\":\"" + severity + "\",\"message\":" + json_string(item.message) + "}";
}

}  // namespace

std::string diagnostics_json(const Assembly& assembly, const std::string& name, const std::string& text) {
    std::string out = "[";
    for (const Warning& fault : assembly.faults) add_diagnostic(out, fault, "error", name, text);
    for (const Warning& warning : assembly.warnings) add_diagnostic(out, warning, "warning", name, text);
    return out + "]";
}
