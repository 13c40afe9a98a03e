// The trace log handed to the page: each block the log fills goes to the
// page as it is written, and the page keeps the whole log in its memory.
// No file system in between, so a block costs one copy.
#include <emscripten.h>

#include "tracelog/log_output.h"

EM_JS(void, page_log_open, (), { Module.mic1Page.logOpened(); });
EM_JS(void, page_log_write, (const char* bytes, size_t count), {
    Module.mic1Page.logWritten(HEAPU8.slice(bytes, bytes + count));
});

bool open_log_output(const char*) {
    page_log_open();
    return true;
}

bool write_log_output(const char* bytes, size_t count) {
    page_log_write(bytes, count);
    return true;
}

// The page has every block already.
bool flush_log_output() { return true; }
bool close_log_output() { return true; }
