# SPDX-License-Identifier: MIT
# mic1run against MIC1 in a real window under Xvfb, on the same files: F4 at
# the first pause and F3 at the end in the window give the same log,
# messages and status as mic1run. Args: build dir, source dir.
build=$1
source "$2/tests/window_support.sh"
ws_start_xvfb
mic1="$build/MIC1"
mic1run=$(realpath "$build/mic1run")

# Until the program waits for a key (status 0) or has ended (status 1).
wait_for_key_or_end() {
    local asleep=0 tries=0 state
    while [ "$asleep" -lt 4 ]; do
        state=$(awk '{print $3}' "/proc/$WS_PID/stat" 2>/dev/null)
        case "$state" in
            "" | Z) return 1 ;;
            S) asleep=$((asleep + 1)) ;;
            *) asleep=0 ;;
        esac
        tries=$((tries + 1))
        [ "$tries" -gt 1200 ] && { ws_fail "process $WS_PID neither waited nor ended"; return 1; }
        sleep 0.05
    done
}

# Runs the program file ($2) as MIC1.Dn (n = $3) both ways, each in a
# folder of its own.
compare_runs() {
    local name=$1 program=$2 number=$3
    local window tool
    window=$(mktemp -d "$WS_TMP/window.XXXXXX")
    tool=$(mktemp -d "$WS_TMP/tool.XXXXXX")
    cp "$program" "$window/MIC1.D$number"
    cp "$program" "$tool/MIC1.D$number"
    ws_start "$mic1" "$window" "$number"
    ws_wait_until_waiting
    ws_key F4
    # The end wait, unless a fatal error has ended the program already.
    wait_for_key_or_end && ws_key F3
    ws_wait_exit
    (cd "$tool" && "$mic1run" "$number" >stdout 2>stderr)
    local tool_status=$?
    ws_check "$name: status" "$tool_status" "$WS_STATUS"
    local tool_err
    tool_err=$(cat "$tool/stderr"; printf x)
    ws_check "$name: stderr" "${tool_err%x}" "$WS_ERR"
    cmp -s "$tool/stdout" "$window/stdout" || ws_fail "$name: standard output differs"
    if ! cmp -s "$tool/MIC1.L$number" "$window/MIC1.L$number"; then
        ws_fail "$name: the logs differ"
        diff "$window/MIC1.L$number" "$tool/MIC1.L$number" | head -10 >&2
    fi
}

# The examples (but the countdown, whose log is a hundred megabytes).
for number in 1 2 3 4 6 7; do
    compare_runs "example $number" "$2/examples/MIC1.D$number" "$number"
done

# A fatal error in the middle of a run: MAR loaded while a read goes on.
fatal="$WS_TMP/fatal.D"
cat >"$fatal" <<'EOF'
2 microinstructions
0 0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
0
0
0 0 0 0 0 0 1 -1 0 0 0 0 0 0 0 0
EOF
compare_runs "fatal error" "$fatal" 9

ws_finish
