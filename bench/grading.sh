#!/bin/bash
# SPDX-License-Identifier: MIT
# mic1test's speed: 1,000 cases of a program of about 10,000 cycles in one
# process, timed from the shell, start and end included; the median of 5
# runs must stay under half a second. Then a class: 10,000 hand-ins x 5
# cases with -j 4 against -j 1, which must be at least 3.5 times faster on
# 4 free cores, and write the same bytes.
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
status=0
if awk -v m="$median" 'BEGIN { exit !(m < 0.5) }'; then
    echo "mic1test: under 0.5 s: met"
else
    echo "mic1test: the target is under 0.5 s: missed"
    status=1
fi

# A class of 10,000 hand-ins (one source, under as many names), each
# assembled and run on 5 cases of about 2,000 cycles.
mkdir class
for k in $(seq 10000); do echo "class/h$k.mic"; done >class.list
source_text=$(<count.mic)
while read -r name; do printf '%s\n' "$source_text" >"$name"; done <class.list
{
    echo "max-cycles 20000"
    for k in 0 1 2 3 4; do
        n=$((900 + 50 * k))
        printf 'test count %d\n  set 20 = %d\n  expect 21 = %d\n' "$k" "$n" $((n - 1))
    done
} >class.tests
"$build/mic1test" -j 1 --from class.list class.tests >one.txt
"$build/mic1test" -j 4 --from class.list class.tests >four.txt
cmp -s one.txt four.txt || { echo "mic1test -j 4: not the bytes of -j 1"; exit 1; }
median_of() {
    local runs=()
    for round in 1 2 3 4 5; do
        start=$EPOCHREALTIME
        "$build/mic1test" "$@" >/dev/null
        end=$EPOCHREALTIME
        runs+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
one=$(median_of -j 1 --from class.list class.tests)
four=$(median_of -j 4 --from class.list class.tests)
ratio=$(awk -v a="$one" -v b="$four" 'BEGIN { printf "%.2f", a / b }')
echo "mic1test: 10,000 hand-ins x 5 cases: -j 1 $one s, -j 4 $four s (medians of 5): $ratio times as fast"
if awk -v r="$ratio" 'BEGIN { exit !(r >= 3.5) }'; then
    echo "mic1test -j 4: at least 3.5 times as fast: met"
else
    echo "mic1test -j 4: the target is 3.5 times as fast on 4 free cores: missed (cores free: $(nproc), load $(cut -d' ' -f1 /proc/loadavg))"
    status=1
fi
exit $status
