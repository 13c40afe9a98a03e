# SPDX-License-Identifier: MIT
# Helpers for tests that drive the real window under Xvfb with real key
# presses. Source it; every helper works on the WS_* variables below and
# ws_cleanup runs at exit.
#
#   ws_start_xvfb [WIDTHxHEIGHT]     a private X display, exported as DISPLAY
#   ws_start PROGRAM DIR ARGS...     starts PROGRAM in DIR and finds its window
#   ws_key KEYS...                   xdotool key names, sent to the window
#   ws_queue_keys KEYS...            the same while the program is stopped, so
#                                    that it finds them all queued at once
#   ws_wait_until_waiting            until the program sleeps waiting for a key
#   ws_screenshot FILE.png
#   ws_close_window                  what the window manager's close button does
#   ws_wait_exit [SECONDS]           sets WS_STATUS, WS_OUT, WS_ERR (whole texts)
#   ws_check NAME ACTUAL EXPECTED    compares, counts failures in WS_FAILURES
#   ws_finish                        exit status of the whole test

# Run by hand on a sanitizer build, as ctest does: what the libraries under
# SDL keep until exit is not ours.
: "${LSAN_OPTIONS:=suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp:print_suppressions=0}"
export LSAN_OPTIONS

WS_XVFB_PID=""
WS_PID=""
WS_WINDOW=""
WS_DIR=""
WS_STATUS=""
WS_OUT=""
WS_ERR=""
WS_FAILURES=0
WS_TMP=$(mktemp -d "${TMPDIR:-/tmp}/mic1window.XXXXXX")

ws_fail() {
    echo "FAIL: $*" >&2
    WS_FAILURES=$((WS_FAILURES + 1))
}

ws_cleanup() {
    if [ -n "$WS_PID" ] && kill -0 "$WS_PID" 2>/dev/null; then
        kill -CONT "$WS_PID" 2>/dev/null
        kill -KILL "$WS_PID" 2>/dev/null
        wait "$WS_PID" 2>/dev/null
    fi
    if [ -n "$WS_XVFB_PID" ]; then
        kill "$WS_XVFB_PID" 2>/dev/null
        wait "$WS_XVFB_PID" 2>/dev/null
    fi
    rm -rf "$WS_TMP"
}
trap ws_cleanup EXIT

# Without Xvfb and the tools that drive and photograph the window the test
# is skipped (status 77), unless MIC1_REQUIRE_ALL=1 (make test) or checks
# before it failed.
ws_need_display() {
    local tool missing=""
    for tool in Xvfb xdotool xwd convert; do
        command -v "$tool" >/dev/null || missing="$missing $tool"
    done
    [ -z "$missing" ] && return 0
    if [ "${MIC1_REQUIRE_ALL:-}" = 1 ] || [ "$WS_FAILURES" -ne 0 ]; then
        ws_fail "missing:$missing (sh scripts/setup.sh test)"
        exit 1
    fi
    echo "skipped: missing$missing"
    exit 77
}

ws_start_xvfb() {
    local size=${1:-800x600}
    ws_need_display
    # Xvfb picks a free display itself and writes its number when ready, so
    # tests can run side by side.
    local fifo="$WS_TMP/displayfd"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >"$WS_TMP/xvfb.log" 2>&1 &
    WS_XVFB_PID=$!
    local number=""
    read -r -t 20 number <"$fifo"
    if [ -z "$number" ]; then
        echo "Xvfb did not start:" >&2
        cat "$WS_TMP/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY=":$number"
}

# The first visible window of the process.
ws_find_window() {
    WS_WINDOW=$(timeout 20 xdotool search --sync --onlyvisible --pid "$WS_PID" 2>/dev/null | head -n 1)
    if [ -z "$WS_WINDOW" ]; then
        echo "no window for process $WS_PID" >&2
        cat "$WS_DIR/stderr" >&2 2>/dev/null
        exit 1
    fi
    # Without a window manager nothing gives the window the keyboard.
    xdotool windowfocus "$WS_WINDOW" 2>/dev/null
}

ws_start() {
    local program
    program=$(realpath "$1")
    WS_DIR=$(realpath "$2")
    shift 2
    (cd "$WS_DIR" && exec "$program" "$@" >"$WS_DIR/stdout" 2>"$WS_DIR/stderr") &
    WS_PID=$!
    ws_find_window
}

ws_key() {
    xdotool windowfocus "$WS_WINDOW" 2>/dev/null
    xdotool key --delay 20 "$@"
}

ws_queue_keys() {
    kill -STOP "$WS_PID"
    ws_key "$@"
    # Let the server put them on the connection before the program goes on.
    xdotool sleep 0.1
    kill -CONT "$WS_PID"
}

# Waits until the process has been asleep (blocked, not computing) for a
# few samples in a row: it then waits for a key. Fails after 20 s.
ws_wait_until_waiting() {
    local asleep=0
    local tries=0
    while [ "$asleep" -lt 4 ]; do
        local state
        state=$(awk '{print $3}' "/proc/$WS_PID/stat" 2>/dev/null)
        if [ "$state" = "S" ]; then asleep=$((asleep + 1)); else asleep=0; fi
        tries=$((tries + 1))
        if [ "$tries" -gt 400 ]; then
            ws_fail "process $WS_PID never waited (state $state)"
            return 1
        fi
        sleep 0.05
    done
}

ws_screenshot() {
    xwd -id "$WS_WINDOW" -silent | convert xwd:- "png:$1"
}

# Sends WM_DELETE_WINDOW, as a window manager does for the close button.
ws_close_window() {
    python3 - "$WS_WINDOW" <<'EOF'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1])
event = XEvent()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
EOF
}

ws_wait_exit() {
    local limit=${1:-30}
    local waited=0
    while kill -0 "$WS_PID" 2>/dev/null && [ -z "$(awk '$3 == "Z"' "/proc/$WS_PID/stat" 2>/dev/null)" ]; do
        if [ "$waited" -ge $((limit * 10)) ]; then
            ws_fail "process $WS_PID still running after ${limit} s"
            kill -KILL "$WS_PID" 2>/dev/null
            break
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$WS_PID"
    WS_STATUS=$?
    WS_PID=""
    # Kept whole, final newline included.
    WS_OUT=$(cat "$WS_DIR/stdout"; printf x)
    WS_OUT=${WS_OUT%x}
    WS_ERR=$(cat "$WS_DIR/stderr"; printf x)
    WS_ERR=${WS_ERR%x}
}

ws_check() {
    if [ "$2" != "$3" ]; then
        ws_fail "$1: got [$2], expected [$3]"
    fi
}

ws_finish() {
    if [ "$WS_FAILURES" -ne 0 ]; then
        echo "$WS_FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
