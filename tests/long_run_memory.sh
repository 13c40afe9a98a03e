#!/bin/bash
# SPDX-License-Identifier: MIT
# A free run's memory does not grow with its length: the peak of a
# 10,000,000-cycle run of an endless program is that of a 100,000-cycle run,
# whose log has long since filled every buffer of the log's writer.
# Arguments: the build folder and the source folder.
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Reads word 21, adds 1, writes it back and starts again, with a Mac-1
# program present so that each cycle logs a memory access.
cat >"$work/MIC1.D3" <<'DATA'
Endless counter in word 21
5
0 0 0 1 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
1 0 0 0 0 0 0 0 0 0 0 1 0 0 1 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 1 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0
0 1 1 1 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
Mac-1 program
1
0 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0
Data
1
0
Registers
0 21 0 1 0 0 0 0 0 0 0 0 0 0 0 0
DATA
# The log of 10,000,000 cycles would be about a gigabyte: it goes nowhere.

# Peak resident memory in kilobytes of mic1run for that many cycles.
peak_kb() {
    (cd "$work" && /usr/bin/time -f %M -o "$work/peak" "$build/mic1run" 3 --max-cycles "$1" --log /dev/null >/dev/null 2>"$work/err")
    local status=$?
    if [ "$status" != 2 ]; then
        echo "FAIL: $1 cycles: status $status: $(cat "$work/err")" >&2
        exit 1
    fi
    # time notes the status on a line of its own before the figure.
    tail -n 1 "$work/peak"
}

short=$(peak_kb 100000)
long=$(peak_kb 10000000)
echo "peak resident memory: $short kB for 100,000 cycles, $long kB for 10,000,000 cycles"
if [ "$long" -gt $((short + 1024)) ]; then
    echo "FAIL: the long run grew by $((long - short)) kB" >&2
    exit 1
fi
