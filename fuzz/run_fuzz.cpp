// SPDX-License-Identifier: MIT
// libFuzzer target: a whole run of an arbitrary file on an arbitrary key
// sequence, drawing included, with a bound on cycles.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_whole_run(data, size);
    return 0;
}
