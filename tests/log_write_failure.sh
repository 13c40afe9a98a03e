#!/bin/bash
# A trace log that cannot be written ends the run as a fatal error: BEL,
# "Cannot write output log file MIC1.Ln", status 1, and the file keeps every
# byte that reached it. As processes: a log that is a link to /dev/full
# (every write fails), and a file-size limit with SIGXFSZ ignored (writes
# fail once the limit is reached, after many cycles).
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

# Every write fails: a short run (written at its end), a long one (written
# block by block), and the argument quoted as the open message quotes it.
for case in "7 examples/MIC1.D7" "5 examples/MIC1.D5" "07 examples/MIC1.D7"; do
    set -- $case
    dir=$(fresh)
    cp "$source/$2" "$dir/MIC1.D${1#0}"
    ln -s /dev/full "$dir/MIC1.L${1#0}"
    (cd "$dir" && timeout 30 "$mic1run" "$1" >"$work/out" 2>"$work/err")
    status=$?
    expect "/dev/full, mic1run $1" 1 "Cannot write output log file MIC1.L$1"$'\n'
done

# The same through --max-cycles, which otherwise ends with status 2.
dir=$(fresh)
printf '%s' "$endless" >"$dir/MIC1.D3"
ln -s /dev/full "$dir/MIC1.L3"
(cd "$dir" && timeout 30 "$mic1run" 3 --max-cycles 10 >"$work/out" 2>"$work/err")
status=$?
expect "/dev/full, --max-cycles" 1 $'Cannot write output log file MIC1.L3\n'

# A file-size limit of 1 MiB: the log holds exactly its first 1 MiB. The
# countdown's log is the reference; the endless run must end as well.
dir=$(fresh)
cp "$source/examples/MIC1.D5" "$dir/"
(cd "$dir" && "$mic1run" 5 >/dev/null 2>&1 && mv MIC1.L5 "$work/whole.L5")
for case in "5 countdown" "3 endless"; do
    set -- $case
    dir=$(fresh)
    if [ "$1" = 5 ]; then cp "$source/examples/MIC1.D5" "$dir/"; else printf '%s' "$endless" >"$dir/MIC1.D3"; fi
    (cd "$dir" && ulimit -f 1024 && trap '' XFSZ && exec timeout 30 "$mic1run" "$1" >"$work/out" 2>"$work/err")
    status=$?
    expect "file-size limit, $2" 1 "Cannot write output log file MIC1.L$1"$'\n'
    size=$(stat -c %s "$dir/MIC1.L$1")
    [ "$size" = 1048576 ] || fail "file-size limit, $2: the log has $size bytes, not 1048576"
    if [ "$1" = 5 ]; then
        cmp -s -n 1048576 "$dir/MIC1.L5" "$work/whole.L5" || fail "file-size limit, countdown: the bytes differ from the whole log's"
    fi
done

[ $failures -eq 0 ] && echo "log_write_failure: all passed"
exit $((failures > 0))
