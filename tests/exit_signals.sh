#!/bin/bash
# SPDX-License-Identifier: MIT
# Every way the program ends keeps every trace line written before the end:
# F3, the normal end, a fatal error, a closed window, SIGINT, SIGTERM and
# SIGHUP, each as a process, mic1run's free run and the real window (under
# Xvfb) alike. A log cut at a pause is compared with mic1run's log of the
# same file stopped after the same cycle.
# Arguments: the build folder and the source folder.
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
mic1run="$build/mic1run"
mic1="$build/MIC1"
# Leaks of the libraries under SDL are theirs (see lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$source/tests/lsan.supp:print_suppressions=0}
source "$source/tests/window_support.sh"
quit_message=$'Program interrupted by a quit request\n'
f3_message=$'Program interrupted using F3\n'

# Reads word 21, adds 1, writes it back and starts again: a run that never
# ends and whose every cycle logs something different.
write_endless_program() {
    cat >"$1/MIC1.D3" <<'EOF'
Endless counter in word 21
5
0 0 0 1 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
1 0 0 0 0 0 0 0 0 0 0 1 0 0 1 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 1 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0
0 1 1 1 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
Mac-1 program
0
Data
2
0
100
Registers
0 21 0 1 0 0 0 0 0 0 0 0 0 0 0 0
EOF
}

# Three additions, then the end.
write_short_program() {
    cat >"$1/MIC1.D3" <<'EOF'
Three additions
3
0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0
Mac-1 program
0
Data
1
9
Registers
0 5 0 0 0 0 1 -1 0 0 0 0 0 0 0 0
EOF
}

# An addition, then SH = 3, which the detailed log stops at.
write_fatal_program() {
    cat >"$1/MIC1.D3" <<'EOF'
Bad shift in the second microinstruction
2
0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0
0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
Mac-1 program
0
Data
0
Registers
0 5 0 0 0 0 1 -1 0 0 0 0 0 0 0 0
EOF
}

new_dir() {
    local dir="$WS_TMP/$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "$dir"
}

fetches() { grep -c '^Subcycle 1: Fetch microinstruction' "$1"; }

# reference WRITER [CYCLES]: mic1run's log of the program, stopped after
# CYCLES cycles when given; prints the log's path.
reference() {
    local dir
    dir=$(new_dir "reference_$1_${2:-all}")
    "$1" "$dir"
    if [ -n "$2" ]; then
        (cd "$dir" && "$mic1run" 3 --max-cycles "$2" >/dev/null 2>&1)
        # The cycles alone, without the line that tells the cap stopped them.
        sed -i '$ { /^Run stopped after [0-9]* cycles (--max-cycles)$/d }' "$dir/MIC1.L3"
    else
        (cd "$dir" && "$mic1run" 3 >/dev/null 2>&1)
    fi
    echo "$dir/MIC1.L3"
}

# same_log NAME LOG EXPECTED_LOG
same_log() {
    cmp -s "$2" "$3" || ws_fail "$1: the log differs from mic1run's ($(wc -c <"$2") bytes, expected $(wc -c <"$3"))"
}

# cut_at_pause NAME LOG: the log is the endless program's log up to a pause
# point of its last cycle: a prefix of mic1run's log of as many cycles,
# ending after one of the cycle's reports (each ends in a blank line).
cut_at_pause() {
    local cycles size expected
    cycles=$(fetches "$2")
    [ "$cycles" -ge 1 ] || { ws_fail "$1: no cycle in the log"; return; }
    expected=$(reference write_endless_program "$cycles")
    size=$(wc -c <"$2")
    cmp -s -n "$size" "$2" "$expected" || ws_fail "$1: the log is not what mic1run wrote for $cycles cycles"
    [ "$(tail -c 2 "$2" | od -An -c | tr -d ' ')" = '\n\n' ] ||
        ws_fail "$1: the log ends inside a report: '$(tail -c 60 "$2")'"
}

# signal_stopped PID SIGNAL LOG: sends the signal while the process is
# stopped, so that the log's size then is exactly what had been written out;
# the lines still buffered must follow it.
signal_stopped() {
    local before
    kill -STOP "$1"
    before=$(stat -c %s "$3")
    kill -s "$2" "$1"
    kill -CONT "$1"
    echo "$before"
}

# buffered_kept NAME LOG BYTES_BEFORE
buffered_kept() {
    [ "$(stat -c %s "$2")" -gt "$3" ] || ws_fail "$1: the lines buffered at the signal were lost"
}

# wait_for_log FILE BYTES: until the file holds that much (20 s at most).
wait_for_log() {
    for _ in $(seq 400); do
        [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ] && return 0
        sleep 0.05
    done
    ws_fail "$1 never reached $2 bytes"
    return 1
}

# mic1run: each terminating signal in the middle of a free run, well past
# the first writes of the log's buffer.
for signal in INT TERM HUP; do
    dir=$(new_dir "mic1run_$signal")
    write_endless_program "$dir"
    (cd "$dir" && exec "$mic1run" 3 >"$dir/stdout" 2>"$dir/stderr") &
    pid=$!
    wait_for_log "$dir/MIC1.L3" 300000
    before=$(signal_stopped "$pid" "$signal" "$dir/MIC1.L3")
    wait "$pid"
    status=$?
    ws_check "mic1run SIG$signal: status" "$status" 0
    ws_check "mic1run SIG$signal: stderr" "$(cat "$dir/stderr"; printf x)" "${quit_message}x"
    ws_check "mic1run SIG$signal: stdout" "$(cat "$dir/stdout")" ""
    cut_at_pause "mic1run SIG$signal" "$dir/MIC1.L3"
    buffered_kept "mic1run SIG$signal" "$dir/MIC1.L3" "$before"
done

# A build without the window has only mic1run.
[ "${MIC1_WINDOW:-ON}" = OFF ] && ws_finish

ws_start_xvfb

# The window stopped after some cycles with F2, one key per pause.
start_window_at_cycle() {
    ws_start "$mic1" "$1" 3
    ws_wait_until_waiting
    for _ in $(seq "$2"); do
        ws_key F2
        ws_wait_until_waiting
    done
}

# At a pause after three cycles: F3, a closed window and each signal. The
# log is the three whole cycle blocks mic1run writes for three cycles.
for how in F3 close INT TERM HUP; do
    dir=$(new_dir "pause_$how")
    write_endless_program "$dir"
    start_window_at_cycle "$dir" 3
    case $how in
        F3) ws_key F3 ;;
        close) ws_close_window ;;
        *) kill -s "$how" "$WS_PID" ;;
    esac
    ws_wait_exit
    ws_check "pause $how: status" "$WS_STATUS" 0
    if [ "$how" = F3 ]; then
        ws_check "pause $how: stderr" "$WS_ERR" "$f3_message"
    else
        ws_check "pause $how: stderr" "$WS_ERR" "$quit_message"
    fi
    ws_check "pause $how: stdout" "$WS_OUT" ""
    # A key lost to the timing of the display would stop it a cycle early.
    cycles=$(fetches "$dir/MIC1.L3")
    [ "$cycles" -ge 1 ] && [ "$cycles" -le 3 ] || ws_fail "pause $how: $cycles cycles in the log"
    same_log "pause $how" "$dir/MIC1.L3" "$(reference write_endless_program "$cycles")"
done

# The normal end: F4, then F3 at "End of Program".
dir=$(new_dir normal_end)
write_short_program "$dir"
ws_start "$mic1" "$dir" 3
ws_wait_until_waiting
ws_key F4
ws_wait_until_waiting
ws_key F3
ws_wait_exit
ws_check "normal end: status" "$WS_STATUS" 0
ws_check "normal end: stderr" "$WS_ERR" ""
same_log "normal end" "$dir/MIC1.L3" "$(reference write_short_program)"

# A fatal error in a free run: the log ends at the bad field's value line.
dir=$(new_dir fatal)
write_fatal_program "$dir"
ws_start "$mic1" "$dir" 3
ws_wait_until_waiting
ws_key F4
ws_wait_exit
ws_check "fatal: status" "$WS_STATUS" 1
ws_check "fatal: stdout" "$WS_OUT" $'\a'
ws_check "fatal: stderr" "$WS_ERR" $'Illegal value of SH field: 3\n'
same_log "fatal" "$dir/MIC1.L3" "$(reference write_fatal_program)"
[ "$(tail -c 17 "$dir/MIC1.L3")" = "   SH field = 3  " ] || ws_fail "fatal: the log ends '$(tail -c 40 "$dir/MIC1.L3")'"

# In the middle of the window's free run: a signal, and the closed window.
for how in TERM close; do
    dir=$(new_dir "free_run_$how")
    write_endless_program "$dir"
    ws_start "$mic1" "$dir" 3
    ws_wait_until_waiting
    ws_key F4
    wait_for_log "$dir/MIC1.L3" 300000
    if [ "$how" = close ]; then
        ws_close_window
    else
        before=$(signal_stopped "$WS_PID" "$how" "$dir/MIC1.L3")
    fi
    ws_wait_exit
    ws_check "free run $how: status" "$WS_STATUS" 0
    ws_check "free run $how: stderr" "$WS_ERR" "$quit_message"
    cut_at_pause "free run $how" "$dir/MIC1.L3"
    [ "$how" = close ] || buffered_kept "free run $how" "$dir/MIC1.L3" "$before"
done

ws_finish
