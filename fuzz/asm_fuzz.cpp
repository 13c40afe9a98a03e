// SPDX-License-Identifier: MIT
// libFuzzer target: the assembler on arbitrary sources with includes.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_assemble(data, size);
    return 0;
}
