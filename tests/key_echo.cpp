// SPDX-License-Identifier: MIT
// A window that prints the PC code of every key it reads, one per line,
// until the window is closed: the window tests check the key mapping with
// it. With the argument "poll" it spins on kbhit before each read, the way
// a free run finds a key.
#include <cstdio>
#include <cstring>

#include "screen/backend.h"
#include "screen/console.h"
#include "screen/graphics.h"

int main(int argc, char** argv) {
    bool poll = argc > 1 && strcmp(argv[1], "poll") == 0;
    char error[256];
    if (!backend_open("key echo", error, sizeof error)) {
        fprintf(stderr, "Graphics error: %s\n", error);
        return 1;
    }
    reset_graphics();
    setcolor(LIGHTRED);
    outtextxy(8, 8, poll ? "key echo, polling" : "key echo");
    backend_present();
    for (;;) {
        if (poll)
            while (!kbhit()) {
            }
        int code = getch();
        if (code == 0) {
            int scan = getch();
            if (scan == SCAN_QUIT) break;
            printf("0\n%d\n", scan);
        } else {
            printf("%d\n", code);
        }
        fflush(stdout);
    }
    backend_close();
    return 0;
}
