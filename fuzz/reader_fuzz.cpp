// SPDX-License-Identifier: MIT
// libFuzzer target: the program file reader on arbitrary bytes.
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_read_program(data, size);
    return 0;
}
