#!/bin/bash
# SPDX-License-Identifier: MIT
# The window (under Xvfb) keeps to its folder's log as mic1run does: a link
# at MIC1.Ln ends it with "Cannot open output log file MIC1.Ln", status 1,
# the link's target untouched; and while it waits at a pause, mic1run on the
# same number is refused, and the window's log stays what it is alone.
# Arguments: the build folder and the source folder.
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$source/tests/lsan.supp:print_suppressions=0}
source "$source/tests/window_support.sh"
ws_start_xvfb

dir="$WS_TMP/link"
mkdir -p "$dir"
cp "$source/examples/MIC1.D2" "$dir/"
printf 'kept\n' >"$WS_TMP/grades.txt"
ln -s ../grades.txt "$dir/MIC1.L2"
(cd "$dir" && exec timeout -k 1 20 "$build/MIC1" 2 >"$dir/stdout" 2>"$dir/stderr")
ws_check "a link: status" "$?" 1
ws_check "a link: stdout" "$(od -An -c "$dir/stdout" | tr -d ' ')" '\a'
ws_check "a link: stderr" "$(cat "$dir/stderr")" "Cannot open output log file MIC1.L2"
ws_check "a link: the target" "$(cat "$WS_TMP/grades.txt")" kept

# Two F2 pauses, then F4 and F3 at the end; mic1run tries at each pause, a
# short run that would cut the log under the window's feet.
dir="$WS_TMP/second"
mkdir -p "$dir"
cp "$source/examples/MIC1.D2" "$dir/"
ws_start "$build/MIC1" "$dir" 2
for key in F2 F2 F4; do
    ws_wait_until_waiting
    (cd "$dir" && exec "$build/mic1run" 2 --max-cycles 1 >"$WS_TMP/out" 2>"$WS_TMP/err")
    ws_check "a second run at a pause: status" "$?" 1
    ws_check "a second run at a pause: stderr" "$(cat "$WS_TMP/err")" "Cannot open output log file MIC1.L2"
    ws_key "$key"
done
ws_wait_until_waiting
ws_key F3
ws_wait_exit
ws_check "the first run: status" "$WS_STATUS" 0
mkdir -p "$WS_TMP/alone"
cp "$source/examples/MIC1.D2" "$WS_TMP/alone/"
(cd "$WS_TMP/alone" && "$build/mic1run" 2 >/dev/null 2>&1)
# mic1run's log is F4 from the start; the window's went by F2 twice first,
# which writes the same lines.
cmp -s "$dir/MIC1.L2" "$WS_TMP/alone/MIC1.L2" ||
    ws_fail "the first run's log is not what it writes alone ($(wc -c <"$dir/MIC1.L2") bytes)"

ws_finish
