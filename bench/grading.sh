#!/bin/bash
# SPDX-License-Identifier: MIT
# mic1test's speed: 1,000 cases of a program of about 10,000 cycles in one
# process, timed from the shell, start and end included; the median of 5
# runs must stay under half a second.
# Argument: the build folder (make bench builds build-bench).
set -uo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Counts word 20 down to 0, two cycles a step, and writes the steps less one
# to word 21.
cat >count.mic <<'SOURCE'
.micro
        mar := a; rd;
        rd;
        b := mbr;
loop:   b := b + (-1); if z then goto done;
        c := c + 1; goto loop;
done:   mar := d; mbr := c; wr;
        wr;
.registers
a = 20
d = 21
SOURCE
{
    echo "max-cycles 20000"
    for k in $(seq 0 999); do
        n=$((4990 + k % 20))
        printf 'test count %d\n  set 20 = %d\n  expect 21 = %d\n' "$k" "$n" $((n - 1))
    done
} >count.tests

"$build/mic1test" count.tests count.mic >out.txt || { tail -n 3 out.txt; echo "the bench cases do not pass"; exit 1; }
cycles=$(awk '/^PASS/ { gsub(/[(]/, "", $(NF-1)); total += $(NF-1) } END { print total }' out.txt)
times=()
for round in 1 2 3 4 5; do
    start=$EPOCHREALTIME
    "$build/mic1test" count.tests count.mic >/dev/null
    end=$EPOCHREALTIME
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
echo "mic1test: 1,000 cases, $cycles cycles in all: median $median s of 5 runs (${times[*]})"
awk -v m="$median" 'BEGIN { exit !(m < 0.5) }' || { echo "mic1test: the target is under 0.5 s: missed"; exit 1; }
echo "mic1test: under 0.5 s: met"
