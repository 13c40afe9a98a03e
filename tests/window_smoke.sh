# SPDX-License-Identifier: MIT
# MIC1 in a real window under Xvfb, driven by real key presses: the normal
# end, a closed window, terminating signals, keys typed ahead, and a free
# run. Args: build dir, source dir.
build=$1
source "$2/tests/window_support.sh"
ws_start_xvfb
mic1="$build/MIC1"
quit_message="Program interrupted by a quit request
"
f3_message="Program interrupted using F3
"

# Two microinstructions that add register 6 to register 1.
write_short_program() {
    cat >"$1/MIC1.D7" <<'EOF'
Microinstructions
2    microinstructions follow
0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 1 0 1 1 0 0 0 0 1 0 0 0 0 0 0 0 0
Mac-1 program
0    no Mac-1 instructions
Data area
2
5
-7
Registers 0 to 15
0 0 0 0 0 0 1 -1
0 0 0 0 0 0 0 0
EOF
}

# One microinstruction that jumps to itself: a run that never ends.
write_endless_program() {
    cat >"$1/MIC1.D3" <<'EOF'
Endless
1
0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
Mac-1 program
1
0 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0
Data
0
Registers
0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
EOF
}

new_dir() {
    local dir="$WS_TMP/$1"
    mkdir -p "$dir"
    echo "$dir"
}

# Whether two pictures are the same pixel for pixel.
same_picture() {
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}

# F4 at the start, F3 at "End of Program": the normal end. On the way, the
# window is covered, uncovered and resized while it waits.
dir=$(new_dir end)
write_short_program "$dir"
ws_start "$mic1" "$dir" 7
ws_wait_until_waiting
ws_check "title" "$(xdotool getwindowname "$WS_WINDOW")" "MIC1 - MIC1.D7"
ws_check "size on an 800 x 600 display" "$(xdotool getwindowgeometry "$WS_WINDOW" | grep Geometry | tr -d ' ')" \
    "Geometry:640x480"
ws_key F4
ws_wait_until_waiting
ws_screenshot "$dir/end.png"
xdotool windowunmap --sync "$WS_WINDOW"
xdotool windowmap --sync "$WS_WINDOW"
ws_wait_until_waiting
ws_screenshot "$dir/uncovered.png"
same_picture "$dir/end.png" "$dir/uncovered.png" || ws_fail "the uncovered window lost its picture"
# At the top-left corner, so that all of it stays on the 800 x 600 screen.
xdotool windowmove --sync "$WS_WINDOW" 0 0
xdotool windowsize --sync "$WS_WINDOW" 700 560
ws_wait_until_waiting
ws_screenshot "$dir/resized.png"
convert "$dir/resized.png" -crop 640x480+30+40 +repage "$dir/resized_middle.png"
same_picture "$dir/end.png" "$dir/resized_middle.png" || ws_fail "the resized window does not show the picture centred"
ws_check "resized screenshot" "$(identify -format %wx%h "$dir/resized.png")" 700x560
border_colours=$(convert "$dir/resized.png" -fill black -draw "rectangle 30,40 669,519" -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)
ws_check "black border after resizing" "$border_colours" 0
ws_key F3
ws_wait_exit
ws_check "end: status" "$WS_STATUS" 0
ws_check "end: stderr" "$WS_ERR" ""
ws_check "end: stdout" "$WS_OUT" ""
grep -q "At the end we have:" "$dir/MIC1.L7" || ws_fail "end: the log has no end dump"

# The window closed at the first pause, and each terminating signal there.
for how in close HUP TERM INT; do
    dir=$(new_dir "quit_$how")
    write_short_program "$dir"
    ws_start "$mic1" "$dir" 7
    ws_wait_until_waiting
    if [ "$how" = close ]; then ws_close_window; else kill "-$how" "$WS_PID"; fi
    ws_wait_exit
    ws_check "$how: status" "$WS_STATUS" 0
    ws_check "$how: stderr" "$WS_ERR" "$quit_message"
    ws_check "$how: stdout" "$WS_OUT" ""
    [ -f "$dir/MIC1.L7" ] || ws_fail "$how: no log"
done

# F4 and a letter typed ahead at the first pause: F4 is taken there, the
# pause after subcycle 1 finds the letter, beeps and waits for a step key.
dir=$(new_dir typed_ahead)
write_short_program "$dir"
ws_start "$mic1" "$dir" 7
ws_wait_until_waiting
ws_queue_keys F4 a
ws_wait_until_waiting
ws_key F3
ws_wait_exit
ws_check "typed ahead: status" "$WS_STATUS" 0
ws_check "typed ahead: stderr" "$WS_ERR" "$f3_message"
# F3 ends the run at the pause where it was pressed.
grep -q "Subcycle 1: Fetch microinstruction 0" "$dir/MIC1.L7" || ws_fail "typed ahead: subcycle 1 not in the log"
grep -q "Subcycle 2" "$dir/MIC1.L7" && ws_fail "typed ahead: the letter did not stop the run after subcycle 1"

# A free run keeps showing its progress and a closed window ends it at the
# next pause point. The run writes its log at hundreds of megabytes a
# second, so it is kept to a small fraction of a second.
dir=$(new_dir free_run)
write_endless_program "$dir"
ws_start "$mic1" "$dir" 3
ws_wait_until_waiting
ws_screenshot "$dir/start.png"
ws_key F4
sleep 0.05
# Stopped while the picture is taken, so that the log stays small; the
# close then arrives during the run.
kill -STOP "$WS_PID"
ws_screenshot "$dir/running.png"
ws_close_window
kill -CONT "$WS_PID"
ws_wait_exit
log_megabytes=$(( $(stat -c %s "$dir/MIC1.L3") / 1000000 ))
rm -f "$dir/MIC1.L3"
ws_check "free run: status" "$WS_STATUS" 0
ws_check "free run: stderr" "$WS_ERR" "$quit_message"
[ "$log_megabytes" -gt 0 ] || ws_fail "free run: the run did not get going"
same_picture "$dir/start.png" "$dir/running.png" && ws_fail "free run: the window did not change while running"

if [ -n "$MIC1_KEEP_SCREENSHOTS" ]; then
    mkdir -p "$MIC1_KEEP_SCREENSHOTS"
    cp "$WS_TMP"/end/*.png "$WS_TMP"/free_run/*.png "$MIC1_KEEP_SCREENSHOTS"/
fi
ws_finish
