// SPDX-License-Identifier: MIT
// libFuzzer target: mic1asm --list on arbitrary program files.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_list(data, size);
    return 0;
}
