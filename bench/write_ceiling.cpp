// SPDX-License-Identifier: MIT
// write_ceiling FILE BYTES: writes BYTES bytes of text to FILE, created
// afresh, in writes of 1 MiB, and closes it. The benchmark times it as the
// ceiling for a run whose trace log has that many bytes: the system's part
// of writing the log, with no work in between.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static char block[1 << 20];

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: write_ceiling FILE BYTES\n");
        return 1;
    }
    long long remaining = atoll(argv[2]);
    memset(block, 'x', sizeof block);
    int file = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0) {
        perror(argv[1]);
        return 1;
    }
    while (remaining > 0) {
        size_t count = remaining < static_cast<long long>(sizeof block) ? size_t(remaining) : sizeof block;
        ssize_t written = write(file, block, count);
        if (written <= 0) {
            perror(argv[1]);
            return 1;
        }
        remaining -= written;
    }
    if (close(file) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
