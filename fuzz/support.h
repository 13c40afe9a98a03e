// SPDX-License-Identifier: MIT
// What the fuzz entries share: a broken promise as a crash, a private
// folder per process, whole files, and the "\n%%\n" that splits an input.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A broken promise of the program: the fuzzer reports it as a crash.
inline void check(bool holds) {
    if (!holds) __builtin_trap();
}

// A new folder under TMPDIR (else /tmp), named from prefix.
inline std::string make_private_dir(const char* prefix) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    return pattern;
}

inline void write_whole_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (size && fwrite(data, 1, size, file) != size) abort();
    fclose(file);
}

// The next "\n%%\n" from from, or size.
inline size_t find_separator(const uint8_t* data, size_t size, size_t from) {
    static const char separator[] = "\n%%\n";
    for (size_t i = from; i + 4 <= size; ++i)
        if (memcmp(data + i, separator, 4) == 0) return i;
    return size;
}
