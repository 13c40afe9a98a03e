// SPDX-License-Identifier: MIT
// What a source calls things, for the study aids to list the running
// program in the source's own words (web_assembler.cpp keeps them,
// aids_exports.cpp reads them).
#pragma once
#include <string>

#include "machine/instruction_set.h"
#include "machine/machine.h"

struct SourceNames {
    bool valid;
    // The Mac-1 words as assembled: a word the run has changed since is
    // listed by its number again.
    Word mac1_words[FIRST_DATA_WORD];
    std::string word_labels[MEMORY_WORDS];
    std::string operand_labels[FIRST_DATA_WORD];
    std::string register_names[REGISTER_COUNT];
    // The control store cannot change during a run: these always apply.
    std::string micro_labels[CONTROL_STORE_ROWS];
    std::string target_labels[CONTROL_STORE_ROWS];
};

// Those of the last source that assembled, and those of the running
// program when it is that source's (the page says when).
extern SourceNames assembled_names;
extern SourceNames running_names;
