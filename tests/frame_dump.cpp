// SPDX-License-Identifier: MIT
// Runs MIC1 in-process with a scripted keyboard and writes the picture at
// its last wait as a binary PPM: the reference that the window tests compare
// the real window with.
//
//   frame_dump OUT.ppm "F1 | F1" 7
//
// runs MIC1.D7 of the current folder; each batch of keys is typed at one
// wait and the wait after the last batch ends the run (there, after "F1 |
// F1", the pause after subcycle 2). The run writes MIC1.L7 as MIC1 would,
// up to that wait. Prints the number of waits and the run's status.
#include <cstdio>

#include "app/program.h"
#include "screen/graphics.h"
#include "screen/script_backend.h"
#include "tests/frame_rgb.h"

namespace {

Frame last_wait_frame;
bool frame_taken;

void take_frame() {
    settle_frame();
    last_wait_frame = picture.frame;
    frame_taken = true;
}

bool write_ppm(const char* path, const Frame& frame) {
    FILE* out = fopen(path, "wb");
    if (!out) return false;
    fprintf(out, "P6\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
    write_frame_rgb(out, frame);
    return fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: frame_dump OUT.ppm KEYS N\n");
        return 64;
    }
    script_keys(argv[2]);
    script_on_wait = take_frame;
    char program_name[] = "MIC1";
    char* program_argv[] = {program_name, argv[3], nullptr};
    int status = program_main(2, program_argv);
    // A run that never waited (a fatal error before the first pause) shows
    // what it drew up to its end.
    if (!frame_taken) take_frame();
    if (!write_ppm(argv[1], last_wait_frame)) {
        fprintf(stderr, "frame_dump: cannot write %s\n", argv[1]);
        return 64;
    }
    printf("waits %d status %d\n", script_waits, status);
    return 0;
}
