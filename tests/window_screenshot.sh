# SPDX-License-Identifier: MIT
# The real window shows the frame pixel for pixel: MIC1 on the squares
# example under Xvfb (800 x 600, so scale 1), stepped with real key
# presses, against the in-process run with the same keys at each pause:
# the start screen, each of the four subcycles, a cycle, Mac-1 instructions
# (F6), cycles (F2) up to a word written into the memory column, and "End
# of Program".
# Args: build dir, source dir.
# With MIC1_README_SCREENSHOT=FILE.png it also keeps the README's picture
# (docs/screenshot.png), taken at the pause of that write.
build=$(realpath "$1")
source "$2/tests/window_support.sh"
source "$2/tests/window_reference_support.sh"
ws_start_xvfb 800x600
program="$2/examples/MIC1.D1"
dir="$WS_TMP/window"
mkdir -p "$dir"
cp "$program" "$dir/MIC1.D1"
log="$dir/MIC1.L1"

ws_start "$build/MIC1" "$dir" 1
wr_reference "$program" 1 ""
wr_wait_for_pause "start screen" "$log"
wr_window_ppm "$WS_TMP/start.ppm"
ws_check "window picture size" "$(identify -format %wx%h "$WS_TMP/start.ppm")" 640x480

keys=""
press() {
    keys="${keys:+$keys | }$1"
    wr_press "$2" "$1" "$program" 1 "$keys"
}
for subcycle in 1 2 3 4; do press F1 "subcycle $subcycle of the first cycle"; done
press F2 "the second cycle"
# To the 67th Mac-1 instruction: the fifth square is on the stack, the
# first four in the table.
for instruction in $(seq 66); do
    press F6 "Mac-1 instruction $instruction"
done
# Into that instruction's second cycle, up to the completed read, then
# cycle by cycle to its last one, which writes the fifth square into the
# table.
for step in $(seq 8); do press F1 "F1 $step after the Mac-1 instructions"; done
for cycle in $(seq 11); do press F2 "F2 $cycle after the Mac-1 instructions"; done
if [ -n "$MIC1_README_SCREENSHOT" ]; then
    wr_window_ppm "$WS_TMP/readme.ppm"
    convert "$WS_TMP/readme.ppm" "$MIC1_README_SCREENSHOT"
fi
# The end wait: the end dump comes with F3, which the reference's quit
# stands for.
wr_press_to_end "End of Program" F4 "$program" 1 "$keys | F4"
ws_key F3
ws_wait_exit
ws_check "status" "$WS_STATUS" 0
ws_check "stderr" "$WS_ERR" ""
cmp -s "$log" "$WR_LOG" || ws_fail "the log at the end is not the one of the in-process run"
ws_finish
