# SPDX-License-Identifier: MIT
# Real key presses in a real window become the PC codes that getch
# returns, both when the program waits for a key and when it polls with
# kbhit as a free run does. Args: build dir, source dir.
build=$1
source "$2/tests/window_support.sh"
ws_start_xvfb

# xdotool key name, then the codes it must give ("" for none).
cases='
F1 0 59
F2 0 60
F3 0 61
F4 0 62
F5 0 63
F6 0 64
F7 0 65
F8 0 66
F9 0 67
F10 0 68
F11 0 133
F12 0 134
Up 0 72
Down 0 80
Left 0 75
Right 0 77
Home 0 71
End 0 79
Prior 0 73
Next 0 81
Insert 0 82
Delete 0 83
Return 13
KP_Enter 13
Escape 27
BackSpace 8
Tab 9
space 32
a 97
z 122
shift+a 65
shift+z 90
0 48
9 57
shift+1 33
shift+2 64
semicolon 59
shift+semicolon 58
slash 47
shift+slash 63
bracketleft 91
apostrophe 39
minus 45
shift+equal 43
ctrl+c 3
Shift_L
Control_R
Alt_L
'

keys=""
expected=""
while read -r key codes; do
    [ -z "$key" ] && continue
    keys="$keys $key"
    for code in $codes; do expected="$expected$code
"; done
done <<EOF
$cases
EOF

for mode in wait poll; do
    dir="$WS_TMP/$mode"
    mkdir -p "$dir"
    ws_start "$build/tests/key_echo" "$dir" $mode
    [ $mode = wait ] && ws_wait_until_waiting
    # shellcheck disable=SC2086
    ws_key $keys
    # A held key repeats.
    xdotool keydown b
    sleep 1
    xdotool keyup b
    sleep 0.3
    ws_close_window
    ws_wait_exit 10
    ws_check "$mode: status" "$WS_STATUS" 0
    ws_check "$mode: stderr" "$WS_ERR" ""
    mapped=$(printf '%s' "$WS_OUT" | grep -v '^98$')
    ws_check "$mode: codes" "$mapped
" "$expected"
    repeats=$(printf '%s' "$WS_OUT" | grep -c '^98$')
    [ "$repeats" -ge 3 ] || ws_fail "$mode: a held key gave $repeats codes"
done
ws_finish
