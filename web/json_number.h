// SPDX-License-Identifier: MIT
// A "name":value field added to a JSON object under way in out (its "{"
// already there), for the tables the page reads once.
#pragma once
#include <string>

inline void add_json_number(std::string& out, const char* name, long value) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += name;
    out += "\":" + std::to_string(value);
}
