// SPDX-License-Identifier: MIT
// libFuzzer target: a test file read, and its grade sheets written.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_grading_sheets(data, size);
    return 0;
}
