// SPDX-License-Identifier: MIT
// MIC1 n: the window on the program file MIC1.Dn. --help and --version
// answer without opening it; every other command line goes to the run as
// it is, with the run's own messages.
#include <cstdio>
#include <cstring>

#include "app/program.h"

static const char usage_text[] =
    "Usage: MIC1 n\n"
    "Runs the program file MIC1.Dn (n from 0 to 99) of the current folder in a window,\n"
    "one subcycle at a time, and writes the trace log MIC1.Ln beside it.\n"
    "Keys: F1 next subcycle, F2 next cycle, F4 run to the end, F6 next Mac-1\n"
    "      instruction, F5 start over, F3 quit. More in the manual page MIC1(1).\n"
    "Options: -h, --help  print this text\n"
    "         --version   print the version\n";

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage_text, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        fputs("MIC1 " MIC1_VERSION "\n", stdout);
        return 0;
    }
    return program_main(argc, argv);
}
