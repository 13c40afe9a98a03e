// The trace log as a file, written with the system's own calls: the log keeps
// its buffer itself, so a second buffer in stdio would only copy every byte.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "tracelog/log_output.h"

static int log_descriptor = -1;

bool open_log_output(const char* name) {
    log_descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return log_descriptor >= 0;
}

// A write may take only part of the block (a signal, a pipe, a disk about to
// fill up); the rest goes in the next call, until one fails outright.
bool write_log_output(const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(log_descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

// What write has taken, others can read already.
bool flush_log_output() { return log_descriptor >= 0; }

bool close_log_output() {
    if (log_descriptor < 0) return true;
    int result = close(log_descriptor);
    log_descriptor = -1;
    return result == 0;
}
