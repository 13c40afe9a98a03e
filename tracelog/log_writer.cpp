// SPDX-License-Identifier: MIT
#include "tracelog/log_writer.h"

#include <pthread.h>
#include <signal.h>

#include "tracelog/log_output.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

// A ring of RING buffers: the run fills one while the thread writes the
// others in the order they were handed over. Blocks are counted from the
// start: block n lives in ring[n % RING], and the run may fill the next one
// once fewer than RING are handed over and not yet written.
//
// Waking a thread costs a switch on each side, dear on a virtual machine: so
// a sleeping thread is woken only once BATCH blocks are waiting for it (or
// the run waits for it), and a run waiting for a free buffer once BATCH are
// free.
constexpr unsigned RING = 16;
constexpr unsigned BATCH = 4;
static char ring[RING][LOG_OUTPUT_BUFFER];
static size_t ring_counts[RING];

static bool (*write_all)(const char* bytes, size_t count);
static bool writer_running;
static pthread_t writer_thread;
// Under writer_lock: blocks handed over and blocks the thread is done with,
// and who sleeps waiting for the other.
static pthread_mutex_t writer_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t block_handed = PTHREAD_COND_INITIALIZER;
static pthread_cond_t block_done = PTHREAD_COND_INITIALIZER;
static unsigned blocks_handed;
static unsigned blocks_done;
static bool writer_sleeping;
static unsigned run_waits_for;  // the run sleeps until blocks_done reaches this
static bool run_waiting;
static bool writer_stopping;
static bool writer_failed;
// Set when the thread has caught up with the run and slept, cleared when the
// run waits for a free buffer: whether the run is what bounds the two.
static bool run_is_bound;

// While the run is the bound, the thread takes each block it has written out
// of every cache. Otherwise the run, filling that buffer again, first has to
// take each of its lines back from the thread's core, which may be a far
// one, and a free run of a Mac-1 program slows down (docs/bench.md). While
// the thread is the bound it has no time for this.
static size_t evict_line;  // the size of a cache line; 0 where nothing evicts

#if defined(__GNUC__) && defined(__x86_64__)
static void find_eviction() {
    unsigned a, b, c, d;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_CLFLUSHOPT) && __get_cpuid(1, &a, &b, &c, &d))
        evict_line = ((b >> 8) & 0xff) * 8;
}

__attribute__((target("clflushopt"))) static void evict_block(const char* bytes, size_t count) {
    for (size_t at = 0; at < count; at += evict_line) _mm_clflushopt(const_cast<char*>(bytes + at));
}
#else
static void find_eviction() {}
static void evict_block(const char*, size_t) {}
#endif

// After a failed write nothing more goes to the file: it keeps exactly the
// bytes before the failure, and the run learns of it at its next call.
static void* write_blocks(void*) {
    pthread_mutex_lock(&writer_lock);
    for (;;) {
        while (blocks_done == blocks_handed && !writer_stopping) {
            writer_sleeping = true;
            run_is_bound = true;
            pthread_cond_wait(&block_handed, &writer_lock);
            writer_sleeping = false;
        }
        if (blocks_done == blocks_handed) break;
        unsigned slot = blocks_done % RING;
        bool skip = writer_failed;
        bool evict = run_is_bound && evict_line != 0 && !skip;
        pthread_mutex_unlock(&writer_lock);
        bool ok = skip || write_all(ring[slot], ring_counts[slot]);
        if (evict) evict_block(ring[slot], ring_counts[slot]);
        pthread_mutex_lock(&writer_lock);
        if (!ok) writer_failed = true;
        blocks_done++;
        if (run_waiting && int(blocks_done - run_waits_for) >= 0) pthread_cond_signal(&block_done);
    }
    pthread_mutex_unlock(&writer_lock);
    return nullptr;
}

// Wakes the thread if it sleeps and has something to do.
static void wake_writer(unsigned at_least) {
    if (writer_sleeping && blocks_handed - blocks_done >= at_least) pthread_cond_signal(&block_handed);
}

// Sleeps until blocks_done reaches done; the thread has been woken.
static void wait_for_blocks_done(unsigned done) {
    run_waits_for = done;
    run_waiting = true;
    while (int(blocks_done - done) < 0) pthread_cond_wait(&block_done, &writer_lock);
    run_waiting = false;
}

// The thread takes no terminating signal (SIGINT, SIGTERM, SIGHUP): those
// are for the run, which ends at its next pause point. The signals a write
// itself raises (SIGXFSZ, SIGPIPE) and the faults stay as they are.
void start_log_writer(bool (*write_block)(const char* bytes, size_t count), bool threaded) {
    write_all = write_block;
    blocks_handed = blocks_done = 0;
    writer_stopping = writer_failed = writer_sleeping = run_waiting = run_is_bound = false;
    if (evict_line == 0) find_eviction();
    sigset_t blocked, saved;
    sigfillset(&blocked);
    static const int kept[] = {SIGXFSZ, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
    for (int signal : kept) sigdelset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);
    writer_running = threaded && pthread_create(&writer_thread, nullptr, write_blocks, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

char* log_writer_buffer() { return ring[blocks_handed % RING]; }

bool hand_to_log_writer(const char* bytes, size_t count) {
    if (!writer_running) return write_all(bytes, count);
    pthread_mutex_lock(&writer_lock);
    ring_counts[blocks_handed % RING] = count;
    blocks_handed++;
    if (blocks_handed - blocks_done >= RING) {
        wake_writer(1);
        run_is_bound = false;
        wait_for_blocks_done(blocks_handed - RING + BATCH);
    } else {
        wake_writer(BATCH);
    }
    bool ok = !writer_failed;
    pthread_mutex_unlock(&writer_lock);
    return ok;
}

bool wait_for_log_writer() {
    if (!writer_running) return true;
    pthread_mutex_lock(&writer_lock);
    wake_writer(1);
    wait_for_blocks_done(blocks_handed);
    bool ok = !writer_failed;
    pthread_mutex_unlock(&writer_lock);
    return ok;
}

bool stop_log_writer() {
    if (!writer_running) return true;
    pthread_mutex_lock(&writer_lock);
    writer_stopping = true;
    pthread_cond_signal(&block_handed);
    pthread_mutex_unlock(&writer_lock);
    pthread_join(writer_thread, nullptr);
    writer_running = false;
    return !writer_failed;
}
