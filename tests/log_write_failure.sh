#!/bin/bash
# SPDX-License-Identifier: MIT
# A trace log that cannot be written ends the run as a fatal error: BEL,
# "Cannot write output log file MIC1.Ln", status 1, and the file keeps every
# byte that reached it. As processes, with SIGXFSZ at its default (the run
# must not die of it): a file-size limit of 1 KiB (the first write fails
# part of the way, the others all; standard output and error still fit), a full
# file system (a small tmpfs, when the test may mount one), a device named
# with --log, and a file-size limit reached after many cycles.
# Arguments: the build folder and the source folder.
source "$2/tests/process_support.sh"

# expect NAME STATUS ERR : checks the last run (its BEL included).
expect() {
    [ "$status" = "$2" ] || fail "$1: status $status, expected $2"
    [ "$(od -An -c "$work/out" | tr -d ' ')" = '\a' ] || fail "$1: standard output is $(od -An -c "$work/out")"
    printf '%s' "$3" >"$work/expected_err"
    cmp -s "$work/err" "$work/expected_err" || fail "$1: standard error is '$(head -c 200 "$work/err")'"
}

# An endless microprogram (goto 0): the detailed log grows for ever.
endless=$'Microinstructions\n1\n0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\nMac-1 program\n0\nData\n0\nRegisters\n0 0 0 0 0 0 1 -1\n4095 255 0 0 0 0 0 0\n'

# No room past 1 KiB: a short run (written at its end), a long one (written
# block by block), and the argument quoted as the open message quotes it.
for case in "7 examples/MIC1.D7" "5 examples/MIC1.D5" "07 examples/MIC1.D7"; do
    set -- $case
    dir=$(fresh)
    cp "$source/$2" "$dir/MIC1.D${1#0}"
    (cd "$dir" && ulimit -f 1 && exec timeout 30 "$mic1run" "$1" >"$work/out" 2>"$work/err")
    status=$?
    expect "1 KiB, mic1run $1" 1 "Cannot write output log file MIC1.L$1"$'\n'
    size=$(stat -c %s "$dir/MIC1.L${1#0}")
    [ "$size" = 1024 ] || fail "1 KiB, mic1run $1: the log has $size bytes, not 1024"
done

# The same through --max-cycles, which otherwise ends with status 2.
dir=$(fresh)
printf '%s' "$endless" >"$dir/MIC1.D3"
(cd "$dir" && ulimit -f 1 && exec timeout 30 "$mic1run" 3 --max-cycles 10 >"$work/out" 2>"$work/err")
status=$?
expect "1 KiB, --max-cycles" 1 $'Cannot write output log file MIC1.L3\n'

# A device that refuses every write, named with --log: the message names it.
dir=$(fresh)
cp "$source/examples/MIC1.D7" "$dir/"
(cd "$dir" && timeout 30 "$mic1run" 7 --log /dev/full >"$work/out" 2>"$work/err")
status=$?
expect "--log /dev/full" 1 $'Cannot write output log file /dev/full\n'
[ ! -e "$dir/MIC1.L7" ] || fail "--log /dev/full: MIC1.L7 was written"

# A full file system: a tmpfs of 64 KiB, filled up before the run.
dir=$(fresh)
mkdir "$dir/full"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k mic1test "$dir/full" 2>/dev/null; then
    cp "$source/examples/MIC1.D5" "$dir/full/"
    head -c 1M /dev/zero >"$dir/full/filler" 2>/dev/null
    (cd "$dir/full" && exec timeout 30 "$mic1run" 5 >"$work/out" 2>"$work/err")
    status=$?
    expect "full file system" 1 $'Cannot write output log file MIC1.L5\n'
    umount "$dir/full"
else
    echo "log_write_failure: no tmpfs to fill (not root, or no mount allowed): that case skipped"
fi

# A file-size limit of 1 MiB: the log holds exactly its first 1 MiB. The
# countdown's log is the reference; the endless run must end as well.
dir=$(fresh)
cp "$source/examples/MIC1.D5" "$dir/"
(cd "$dir" && "$mic1run" 5 >/dev/null 2>&1 && mv MIC1.L5 "$work/whole.L5")
for case in "5 countdown" "3 endless"; do
    set -- $case
    dir=$(fresh)
    if [ "$1" = 5 ]; then cp "$source/examples/MIC1.D5" "$dir/"; else printf '%s' "$endless" >"$dir/MIC1.D3"; fi
    (cd "$dir" && ulimit -f 1024 && exec timeout 30 "$mic1run" "$1" >"$work/out" 2>"$work/err")
    status=$?
    expect "file-size limit, $2" 1 "Cannot write output log file MIC1.L$1"$'\n'
    size=$(stat -c %s "$dir/MIC1.L$1")
    [ "$size" = 1048576 ] || fail "file-size limit, $2: the log has $size bytes, not 1048576"
    if [ "$1" = 5 ]; then
        cmp -s -n 1048576 "$dir/MIC1.L5" "$work/whole.L5" || fail "file-size limit, countdown: the bytes differ from the whole log's"
    fi
done

# A log small enough to be written only at the end wait: the failure shows
# at that flush, not at any block handed over before.
dir=$(fresh)
cp "$source/examples/MIC1.D7" "$dir/"
(cd "$dir" && "$mic1run" 7 >/dev/null 2>&1 && mv MIC1.L7 "$work/whole.L7")
dir=$(fresh)
cp "$source/examples/MIC1.D7" "$dir/"
(cd "$dir" && ulimit -f 4 && trap '' XFSZ && exec timeout 30 "$mic1run" 7 >"$work/out" 2>"$work/err")
status=$?
expect "file-size limit, short log" 1 $'Cannot write output log file MIC1.L7\n'
size=$(stat -c %s "$dir/MIC1.L7")
[ "$size" = 4096 ] || fail "file-size limit, short log: the log has $size bytes, not 4096"
cmp -s -n 4096 "$dir/MIC1.L7" "$work/whole.L7" || fail "file-size limit, short log: the bytes differ from the whole log's"

# --max-cycles ends the run with no wait: a limit 1 KiB short of its log
# fails only the last lines, which go out as the log closes.
dir=$(fresh)
printf '%s' "$endless" >"$dir/MIC1.D3"
(cd "$dir" && "$mic1run" 3 --max-cycles 2000 >/dev/null 2>&1)
whole_size=$(stat -c %s "$dir/MIC1.L3")
limit_kb=$((whole_size / 1024 - 1))
rm "$dir/MIC1.L3"
(cd "$dir" && ulimit -f $limit_kb && trap '' XFSZ && exec timeout 30 "$mic1run" 3 --max-cycles 2000 >"$work/out" 2>"$work/err")
status=$?
expect "file-size limit, --max-cycles" 1 $'Cannot write output log file MIC1.L3\n'
size=$(stat -c %s "$dir/MIC1.L3")
[ "$size" = $((limit_kb * 1024)) ] || fail "file-size limit, --max-cycles: the log has $size bytes, not $((limit_kb * 1024))"

# A full disk: a file system of 1 MiB of its own (root only), the countdown
# and the endless run, each log a prefix of the whole log as long as the
# space allowed.
disk="$work/disk"
mkdir "$disk"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=1m mic1_full_disk "$disk" 2>/dev/null; then
    trap 'umount "$disk"; rm -rf "$work"' EXIT
    for case in "5 countdown" "3 endless"; do
        set -- $case
        rm -rf "${disk:?}"/*
        if [ "$1" = 5 ]; then cp "$source/examples/MIC1.D5" "$disk/"; else printf '%s' "$endless" >"$disk/MIC1.D3"; fi
        (cd "$disk" && exec timeout 30 "$mic1run" "$1" >"$work/out" 2>"$work/err")
        status=$?
        expect "full disk, $2" 1 "Cannot write output log file MIC1.L$1"$'\n'
        size=$(stat -c %s "$disk/MIC1.L$1")
        [ "$size" -gt 900000 ] || fail "full disk, $2: the log has only $size bytes"
        if [ "$1" = 5 ]; then
            cmp -s -n "$size" "$disk/MIC1.L5" "$work/whole.L5" || fail "full disk, countdown: the bytes differ from the whole log's"
        fi
    done
else
    echo "log_write_failure: no full disk of its own (not root, or no tmpfs): skipped"
fi

[ $failures -eq 0 ] && echo "log_write_failure: all passed"
exit $((failures > 0))
