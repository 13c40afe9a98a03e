# SPDX-License-Identifier: MIT
# MIC1 end to end in a real window under Xvfb, with real key presses:
# stepping with F1 (the log and the picture at every pause are those of the
# in-process run with the same keys), F4 to "End of Program" and F3 there,
# F5 with a changed program file (at a pause and at the end wait), F3 at a
# pause, keys that mean nothing (a beep each, the wait goes on), and the
# window closed at the end wait. The tone goes to a file through SDL's disk
# audio driver, so that the beeps can be counted.
# Args: build dir, source dir.
build=$(realpath "$1")
source "$2/tests/window_support.sh"
source "$2/tests/window_reference_support.sh"
ws_start_xvfb 800x600
examples="$2/examples"
f3_message="Program interrupted using F3
"
export SDL_AUDIODRIVER=disk

# A fresh folder holding FILE as MIC1.DN; MIC1 N is started there, its tone
# going to audio.raw.
start_in_new_dir() {
    local name=$1 file=$2 number=$3
    local dir="$WS_TMP/$name"
    mkdir -p "$dir"
    cp "$file" "$dir/MIC1.D$number"
    export SDL_DISKAUDIOFILE="$dir/audio.raw"
    ws_start "$build/MIC1" "$dir" "$number"
}

# The log mic1run writes for FILE, in a folder of its own.
mic1run_log() {
    local file=$1 number=$2
    local dir
    dir=$(mktemp -d "$WS_TMP/mic1run.XXXXXX")
    cp "$file" "$dir/MIC1.D$number"
    (cd "$dir" && "$build/mic1run" "$number" >/dev/null 2>&1)
    echo "$dir/MIC1.L$number"
}

# The beeps in the tone file: runs of samples that are not silence (the
# square wave never passes through 0).
beep_count() {
    python3 - "$1" <<'EOF'
import array, sys
samples = array.array("h")
try:
    with open(sys.argv[1], "rb") as f:
        samples.frombytes(f.read())
except FileNotFoundError:
    pass
runs = 0
sounding = False
for s in samples:
    if s and not sounding:
        runs += 1
    sounding = s != 0
# A beep still sounding at the end of the file is not complete yet.
print(f"{runs} {'sounding' if sounding else 'silent'}")
EOF
}

# Until the tone file holds N complete beeps; then the program must be
# waiting again. Beeps right after one another would run together in the
# file, so each key is sent after the beep of the one before it.
wait_for_beeps() {
    local name=$1 file=$2 expected=$3
    local deadline=$((SECONDS + 20)) count
    while :; do
        count=$(beep_count "$file")
        [ "$count" = "$expected silent" ] && break
        if [ "$SECONDS" -ge "$deadline" ]; then
            ws_fail "$name: beeps [$count], expected $expected"
            return 1
        fi
        sleep 0.1
    done
    ws_wait_until_waiting
}

# The log of a run up to its end wait: all but the end lines.
before_end_lines() {
    sed '/^At the end we have:$/,$d' "$1"
}

# --- F1 stepping, then F4 to "End of Program", where only F3 and F5 count.
program="$examples/MIC1.D7"
start_in_new_dir stepping "$program" 7
log="$WS_DIR/MIC1.L7"
wr_reference "$program" 7 ""
wr_wait_for_pause "stepping: start" "$log"
keys=""
for pause in $(seq 6); do
    keys="${keys:+$keys | }F1"
    wr_press "stepping: F1 $pause" F1 "$program" 7 "$keys"
done
expected_log=$(mic1run_log "$program" 7)
wr_press_to_end "stepping: End of Program" F4 "$program" 7 "$keys | F4"
ws_wait_until_waiting
before_end_lines "$expected_log" >"$WS_TMP/before_end.log"
if ! cmp -s "$log" "$WS_TMP/before_end.log"; then
    ws_fail "stepping: the log at the end wait is not mic1run's without the end lines"
    diff "$WS_TMP/before_end.log" "$log" | head -10 >&2
fi
ws_key F1
wait_for_beeps "stepping: F1 at the end wait" "$WS_DIR/audio.raw" 1
ws_key x
wait_for_beeps "stepping: a letter at the end wait" "$WS_DIR/audio.raw" 2
wr_wait_for_pause "stepping: still at the end wait" ""
ws_key F3
ws_wait_exit
ws_check "stepping: status" "$WS_STATUS" 0
ws_check "stepping: stderr" "$WS_ERR" ""
ws_check "stepping: stdout" "$WS_OUT" ""
cmp -s "$log" "$expected_log" || ws_fail "stepping: the log differs from mic1run's"

# --- F5 with a changed file: at a pause mid-cycle (the cycle completes,
# then the new run starts) and at the end wait, there to a Mac-1 program.
shorter="$WS_TMP/shorter.D7"
sed 's/^4095 255 20 -21 0 1 0 0$/4095 255 20 -3 0 1 0 0/' "$program" >"$shorter"
cmp -s "$program" "$shorter" && ws_fail "restart: the changed file is not changed"
start_in_new_dir restart "$program" 7
log="$WS_DIR/MIC1.L7"
wr_reference "$program" 7 ""
wr_wait_for_pause "restart: start" "$log"
wr_press "restart: F1" F1 "$program" 7 "F1"
wr_press "restart: F1 F1" F1 "$program" 7 "F1 | F1"
cp "$shorter" "$WS_DIR/MIC1.D7"
wr_press "restart: F5 after subcycle 2" F5 "$shorter" 7 ""
grep -qx "   Reg\[11\] = -3" "$log" || ws_fail "restart: the start dump does not show the changed register"
wr_press_to_end "restart: End of Program" F4 "$shorter" 7 "F4"
cp "$examples/MIC1.D3" "$WS_DIR/MIC1.D7"
wr_press "restart: F5 at the end wait" F5 "$examples/MIC1.D3" 7 ""
wr_press_to_end "restart: End of Program of the Mac-1 program" F4 "$examples/MIC1.D3" 7 "F4"
ws_key F3
ws_wait_exit
ws_check "restart: status" "$WS_STATUS" 0
ws_check "restart: stderr" "$WS_ERR" ""
cmp -s "$log" "$(mic1run_log "$examples/MIC1.D3" 7)" || ws_fail "restart: the log is not that of the last run alone"

# --- Keys that mean nothing at a pause mid-cycle, then F3 at a pause.
program="$examples/MIC1.D1"
start_in_new_dir letters "$program" 1
log="$WS_DIR/MIC1.L1"
keys=""
for pause in $(seq 7); do keys="${keys:+$keys | }F1"; done
ws_wait_until_waiting
# Typed ahead in single-subcycle stepping: one key per pause.
ws_key F1 F1 F1 F1 F1 F1 F1
wr_reference "$program" 1 "$keys"
wr_wait_for_pause "letters: after subcycle 3" "$log"
# A letter, then an extended key that is no step key: one beep each.
ws_key a
wait_for_beeps "letters: a letter" "$WS_DIR/audio.raw" 1
ws_key Up
wait_for_beeps "letters: an arrow key" "$WS_DIR/audio.raw" 2
wr_wait_for_pause "letters: the pause goes on" "$log"
wr_press "letters: F1 after them" F1 "$program" 1 "$keys | F1"
wr_press "letters: F1 into the next cycle" F1 "$program" 1 "$keys | F1 | F1"
ws_key F3
ws_wait_exit
ws_check "F3: status" "$WS_STATUS" 0
ws_check "F3: stderr" "$WS_ERR" "$f3_message"
ws_check "F3: stdout" "$WS_OUT" ""
# The trace up to that pause: the fetch of the next cycle and no more.
cmp -s "$log" "$WR_LOG" || ws_fail "F3: the log is not the one of that pause"
last_lines=$(tail -n 2 "$log"; printf x)
ws_check "F3: the log's last lines" "${last_lines%x}" "Subcycle 1: Fetch microinstruction 2

"
[ "$(beep_count "$WS_DIR/audio.raw")" = "2 silent" ] || ws_fail "F3: beeps after the letters"

# --- The window closed at the end wait: as F3 there.
program="$examples/MIC1.D6"
start_in_new_dir close "$program" 6
ws_wait_until_waiting
wr_press_to_end "close: End of Program" F4 "$program" 6 "F4"
ws_close_window
ws_wait_exit
ws_check "close: status" "$WS_STATUS" 0
ws_check "close: stderr" "$WS_ERR" ""
ws_check "close: stdout" "$WS_OUT" ""
cmp -s "$WS_DIR/MIC1.L6" "$(mic1run_log "$program" 6)" || ws_fail "close: the log differs from mic1run's"

ws_finish
