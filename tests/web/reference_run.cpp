// SPDX-License-Identifier: MIT
// The desktop's run in-process, as the browser tests' reference: runs
// MIC1 N in the current folder with a scripted keyboard and writes the
// picture at every wait, one after another, and last the picture the run
// left when it ended: 640 x 480 pixels of 3 bytes each, red, green, blue,
// row by row, in the program's palette.
//
//   web_reference FRAMES N KEYS [AT_WAIT FILE]
//
// With AT_WAIT and FILE, FILE replaces MIC1.DN at that wait (counted from
// 1), before its batch of keys is typed: a file changed during the run.
// The run writes MIC1.LN as MIC1 would; its standard error is MIC1's. Prints
// the number of waits and the run's status on standard output.
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"
#include "tests/frame_rgb.h"

namespace {

FILE* frames;
int replace_at_wait;
const char* replacement_file;
char program_name[32];

bool copy_file(const char* from, const char* to) {
    FILE* in = fopen(from, "rb");
    if (!in) return false;
    FILE* out = fopen(to, "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    static char block[65536];
    size_t count;
    while ((count = fread(block, 1, sizeof block, in)) > 0) fwrite(block, 1, count, out);
    fclose(in);
    return fclose(out) == 0;
}

void write_frame() {
    settle_frame();
    write_frame_rgb(frames, picture.frame);
}

void at_wait() {
    write_frame();
    if (script_waits == replace_at_wait && !copy_file(replacement_file, program_name)) {
        fprintf(stderr, "web_reference: cannot copy %s\n", replacement_file);
        exit(64);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        fprintf(stderr, "usage: web_reference FRAMES N KEYS [AT_WAIT FILE]\n");
        return 64;
    }
    frames = fopen(argv[1], "wb");
    if (!frames) return 64;
    if (argc == 6) {
        replace_at_wait = atoi(argv[4]);
        replacement_file = argv[5];
        snprintf(program_name, sizeof program_name, "MIC1.D%s", argv[2]);
    }
    script_keys(argv[3]);
    script_on_wait = at_wait;
    char name[] = "MIC1";
    char* program_argv[] = {name, argv[2], nullptr};
    int status = program_main(2, program_argv);
    write_frame();
    if (fclose(frames) != 0) return 64;
    printf("waits %d status %d beeps %d\n", script_waits, status, script_beeps);
    return 0;
}
