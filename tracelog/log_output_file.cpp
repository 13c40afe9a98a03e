// SPDX-License-Identifier: MIT
// The trace log as a file, written with the system's own calls: the log keeps
// its buffer itself, so a second buffer in stdio would only copy every byte.
// A regular file's blocks are written by a thread of its own (log_writer.cpp)
// while the run goes on; a pipe or a device is written by the run itself, so
// that a write that waits for a reader stays where a quit can end it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "control/run_control.h"
#include "tracelog/log_output.h"
#include "tracelog/log_writer.h"

static int log_descriptor = -1;

// A regular file's space is taken ahead of its writes: ext4 then copies a
// block into space already there, less work than taking the space write by
// write (docs/bench.md). The space stays past the file's end, so a reader
// sees only the lines written; the close gives back what was not used. A
// run killed outright leaves at most RESERVE_AHEAD of it. Where space cannot
// be taken (another file system, a full disk) the writes go on without.
constexpr off_t RESERVE_AHEAD = off_t(32) << 20;
static bool reserving;
static off_t log_written;   // since the log was started
static off_t log_reserved;  // space taken up to here

static void reserve_ahead(size_t count) {
    if (!reserving || log_written + off_t(count) <= log_reserved) return;
    off_t from = log_reserved > log_written ? log_reserved : log_written;
    // A short log takes little: as much as it has written, up to the most.
    off_t length = log_written < RESERVE_AHEAD ? log_written + off_t(count) : RESERVE_AHEAD;
#ifdef __linux__
    if (fallocate(log_descriptor, FALLOC_FL_KEEP_SIZE, from, length) == 0) {
        log_reserved = from + length;
        return;
    }
#endif
    reserving = false;
}

// Gives back the space taken past the end; a failure only leaves it taken.
static void release_reserved() {
    struct stat info;
    if (log_reserved > 0 && fstat(log_descriptor, &info) == 0) (void)!ftruncate(log_descriptor, info.st_size);
    log_reserved = 0;
}

// The folder's log is the file itself, never what a link or a special file
// stands for: a folder handed in may hold a link to someone else's file or a
// pipe nobody reads. So the open follows no link and does not wait for a
// pipe's reader, and what it opened must be a regular file with no other
// name (a hard link is someone else's file too); the check is of the
// descriptor, so nothing can be swapped in between.
static int open_folder_log(const char* name) {
    int descriptor = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) return -1;
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 1) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

static bool same_file(int one, int other) {
    struct stat a, b;
    return fstat(one, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes the descriptor the log's and empties it. A regular file is locked
// for the whole run before anything is cut, so that a second run on the same
// log leaves the first one's bytes alone. A run that starts again finds its
// own locked file under the name and goes on with the descriptor it has.
static bool take_log(int descriptor) {
    struct stat info;
    bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    if (log_descriptor >= 0 && same_file(descriptor, log_descriptor)) {
        close(descriptor);
        descriptor = log_descriptor;
    } else {
        // Only a lock held elsewhere stops the run: a file system without
        // locks still gets its log.
        if (regular && flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            close(descriptor);
            return false;
        }
        if (log_descriptor >= 0) close(log_descriptor);
    }
    log_descriptor = descriptor;
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    // An empty file is left as it is: on ext4, cutting even an empty file
    // to nothing makes its close write the whole log out to the disk there
    // and then (the guard for files rewritten in place), which the run
    // would wait for.
    if (!regular) return true;
    if (fstat(descriptor, &info) == 0 && info.st_size == 0) return lseek(descriptor, 0, SEEK_SET) == 0;
    return ftruncate(descriptor, 0) == 0 && lseek(descriptor, 0, SEEK_SET) == 0;
}

static bool write_to_log(const char* bytes, size_t count);

bool open_log_output(const char* name, bool named_path) {
    // A run that starts again has flushed its lines: nothing is under way.
    stop_log_writer();
    int descriptor = named_path ? open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666) : open_folder_log(name);
    if (descriptor >= 0 && take_log(descriptor)) {
        struct stat info;
        bool regular = fstat(log_descriptor, &info) == 0 && S_ISREG(info.st_mode);
        reserving = regular;
        log_written = log_reserved = 0;
        start_log_writer(write_to_log, regular);
        return true;
    }
    close_log_output();
    return false;
}

// Once a quit is asked for, no write may wait for ever, as on a pipe that
// nobody reads: the output no longer blocks, and a reader that takes nothing
// for two seconds is given up on. A reader that is only slow still gets
// every line.
static bool writable_soon() {
    int flags = fcntl(log_descriptor, F_GETFL);
    if (flags < 0) return false;
    if (!(flags & O_NONBLOCK) && fcntl(log_descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    struct pollfd ready = {log_descriptor, POLLOUT, 0};
    return poll(&ready, 1, 2000) > 0;
}

// A write may take only part of the block (a signal, a pipe, a disk about to
// fill up); the rest goes in the next call, until one fails outright.
static bool write_to_log(const char* bytes, size_t count) {
    reserve_ahead(count);
    log_written += off_t(count);
    while (count > 0) {
        if (quit_requested() && !writable_soon()) return false;
        ssize_t written = write(log_descriptor, bytes, count);
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

char* log_output_buffer() { return log_writer_buffer(); }

bool write_log_output(const char* bytes, size_t count) { return hand_to_log_writer(bytes, count); }

// Once every block handed over is in the file, others can read it.
bool flush_log_output() { return log_descriptor >= 0 && wait_for_log_writer(); }

bool close_log_output() {
    bool written = stop_log_writer();
    if (log_descriptor < 0) return written;
    release_reserved();
    int result = close(log_descriptor);
    log_descriptor = -1;
    return written && result == 0;
}
