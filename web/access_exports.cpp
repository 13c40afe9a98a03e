// SPDX-License-Identifier: MIT
// What the page's step sentence reads (web/js/access.js): the datapath's
// values and the decoded fields of the cycle under way, as the picture's
// boxes show them. Read between turns of the run, never while it executes.
#include <emscripten.h>

#include "machine/machine.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE const DatapathState* web_view_datapath() { return &machine.datapath; }
EMSCRIPTEN_KEEPALIVE const MicroFields* web_view_fields() { return &machine.fields; }

}  // extern "C"
