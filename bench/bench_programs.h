// SPDX-License-Identifier: MIT
// The program files that the benchmarks run.
#pragma once
#include <cstdio>
#include <sys/stat.h>

// A Mac-1 program of over a million cycles: the bundled countdown when it is
// there, else the bench's own loop with a Mac-1 word that is never run.
inline const char* long_mac1_program() {
    static const char bundled[] = MIC1_SOURCE_DIR "/examples/MIC1.D5";
    struct stat info;
    if (stat(bundled, &info) == 0) return bundled;
    return MIC1_SOURCE_DIR "/bench/long_mac1.D";
}

// A microprogram alone, so every cycle writes the detailed log.
inline const char* long_micro_program() { return MIC1_SOURCE_DIR "/bench/long_micro.D"; }

inline const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') name = p + 1;
    return name;
}
