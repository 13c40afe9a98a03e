# SPDX-License-Identifier: MIT
# The in-process run as the reference for the real window: frame_dump runs
# the same program file with the same keys and gives the picture and the
# trace log at the same pause. Source it after window_support.sh, with
# $build set.
#
#   wr_reference FILE N KEYS    frame_dump on a copy of FILE as MIC1.DN; sets
#                               WR_PPM and WR_LOG (the log at the last wait)
#   wr_window_ppm OUT.ppm       the window's pixels
#   wr_wait_for_pause NAME LOG  until the window shows WR_PPM and LOG holds
#                               what WR_LOG holds (LOG "": the picture only);
#                               after 30 s the test fails and ends
#   wr_press NAME KEY FILE N KEYS
#                               KEY in the window, then wr_wait_for_pause
#                               for the reference of FILE after KEYS
#   wr_press_to_end NAME KEY FILE N KEYS
#                               the same to an end wait: the picture only, as
#                               the window writes the end lines after the wait

WR_COUNT=0
WR_PPM=""
WR_LOG=""

wr_reference() {
    local file=$1 number=$2 keys=$3
    WR_COUNT=$((WR_COUNT + 1))
    local dir="$WS_TMP/reference$WR_COUNT"
    mkdir -p "$dir"
    cp "$file" "$dir/MIC1.D$number"
    if ! (cd "$dir" && "$build/tests/frame_dump" "$dir/frame.ppm" "$keys" "$number" >/dev/null 2>&1); then
        ws_fail "frame_dump failed on $file with [$keys]"
    fi
    WR_PPM="$dir/frame.ppm"
    WR_LOG="$dir/MIC1.L$number"
}

wr_window_ppm() {
    xwd -id "$WS_WINDOW" -silent | convert xwd:- "ppm:$1"
}

# The window's log and picture are polled, not waited for once: the program
# may take the key late on a loaded machine, and every pause of a run shows
# a picture of its own. compare prints the number of pixels that differ, or
# an error when the sizes differ.
wr_wait_for_pause() {
    local name=$1 log=$2
    local shot="$WS_TMP/shot.ppm"
    local deadline=$((SECONDS + 30))
    local log_same=no
    while [ "$SECONDS" -lt "$deadline" ]; do
        log_same=no
        if [ -z "$log" ] || cmp -s "$log" "$WR_LOG"; then
            log_same=yes
            [ "$(xwd -id "$WS_WINDOW" -silent | compare -metric AE xwd:- "$WR_PPM" null: 2>&1)" = 0 ] && return 0
        fi
        sleep 0.05
    done
    if [ "$log_same" = no ]; then
        ws_fail "$name: the log is not the one of that pause"
        diff "$WR_LOG" "$log" 2>&1 | head -10 >&2
    else
        wr_window_ppm "$shot"
        ws_fail "$name: the window does not show the picture of that pause" \
            "($(compare -metric AE "$shot" "$WR_PPM" null: 2>&1) pixels differ)"
        if [ -n "$MIC1_KEEP_SCREENSHOTS" ]; then
            mkdir -p "$MIC1_KEEP_SCREENSHOTS"
            convert "$shot" "$MIC1_KEEP_SCREENSHOTS/${name// /_}.window.png"
            convert "$WR_PPM" "$MIC1_KEEP_SCREENSHOTS/${name// /_}.expected.png"
        fi
    fi
    # Out of step with the reference, every later check would fail too.
    ws_finish
}

wr_press() {
    local name=$1 key=$2 file=$3 number=$4 keys=$5
    ws_key "$key"
    wr_reference "$file" "$number" "$keys"
    wr_wait_for_pause "$name" "$WS_DIR/MIC1.L$number"
}

wr_press_to_end() {
    local name=$1 key=$2 file=$3 number=$4 keys=$5
    ws_key "$key"
    wr_reference "$file" "$number" "$keys"
    wr_wait_for_pause "$name" ""
}
