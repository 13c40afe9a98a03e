// SPDX-License-Identifier: MIT
// libFuzzer target: two trace logs compared whole and in pieces.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_compare_logs(data, size);
    return 0;
}
