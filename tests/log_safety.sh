#!/bin/bash
# SPDX-License-Identifier: MIT
# A folder handed in is hostile: whatever stands at MIC1.Ln other than a
# regular file of its own (a link to someone else's file, a dangling link,
# a hard link, a pipe) ends mic1run at once with "Cannot open output log
# file MIC1.Ln" and status 1, touching nothing. --log writes to a path
# named on purpose, links and pipes included, and a run stuck on it still
# ends at a signal. A closed pipe on standard output or error does not
# kill a run: the message goes to the other stream.
# Arguments: the build folder and the source folder.
source "$2/tests/process_support.sh"

# run_in DIR ARGS...: mic1run in DIR (about 5 s at most), setting status, out, err.
run_in() {
    local dir=$1
    shift
    (cd "$dir" && exec timeout -k 1 5 "$mic1run" "$@" >"$work/out" 2>"$work/err")
    status=$?
    out=$(od -An -c "$work/out" | tr -d ' ')
    err=$(cat "$work/err")
}

# refused NAME: the last run ended as a log that cannot be opened.
refused() {
    [ "$status" = 1 ] || fail "$1: status $status, expected 1"
    [ "$out" = '\a' ] || fail "$1: standard output is '$out'"
    [ "$err" = "Cannot open output log file MIC1.L1" ] || fail "$1: standard error is '$err'"
}

cp "$source/examples/MIC1.D2" "$work/MIC1.D1"
(cd "$work" && "$mic1run" 1 >/dev/null 2>&1 && mv MIC1.L1 lone.L1)
[ -s "$work/lone.L1" ] || fail "no reference log"

# Links: to a file beside the folder, and to one that does not exist.
for target in ../grades.txt ../absent.txt; do
    dir=$(fresh)
    cp "$work/MIC1.D1" "$dir/"
    rm -f "$work/grades.txt" "$work/absent.txt"
    printf 'kept\n' >"$work/grades.txt"
    ln -s "$target" "$dir/MIC1.L1"
    run_in "$dir" 1
    refused "a link to $target"
    [ "$(cat "$work/grades.txt")" = kept ] || fail "a link to $target: grades.txt was changed"
    [ ! -e "$work/absent.txt" ] || fail "a link to $target: absent.txt was created"
    [ -L "$dir/MIC1.L1" ] || fail "a link to $target: the link itself was replaced"
done

# A hard link is someone else's file under the log's name, too.
dir=$(fresh)
cp "$work/MIC1.D1" "$dir/"
printf 'kept\n' >"$work/grades.txt"
ln "$work/grades.txt" "$dir/MIC1.L1"
run_in "$dir" 1
refused "a hard link"
[ "$(cat "$work/grades.txt")" = kept ] || fail "a hard link: grades.txt was changed"

# A pipe: with no reader the open must not wait for one, and with a reader
# (this shell) it is still no log.
dir=$(fresh)
cp "$work/MIC1.D1" "$dir/"
mkfifo "$dir/MIC1.L1"
run_in "$dir" 1
refused "a pipe"
exec 6<>"$dir/MIC1.L1"
run_in "$dir" 1
refused "a pipe with a reader"
exec 6<&-

# --log: a name given on purpose is followed, link and all, and MIC1.L1 is
# left alone; /dev/null drops the log.
dir=$(fresh)
cp "$work/MIC1.D1" "$dir/"
ln -s ../named.log "$dir/link.log"
run_in "$dir" 1 --log link.log
[ "$status" = 0 ] || fail "--log through a link: status $status ($err)"
cmp -s "$work/named.log" "$work/lone.L1" || fail "--log through a link: not the lone run's log"
[ ! -e "$dir/MIC1.L1" ] || fail "--log through a link: MIC1.L1 was written"
run_in "$dir" 1 --log=/dev/null
[ "$status" = 0 ] && [ ! -e "$dir/MIC1.L1" ] || fail "--log=/dev/null: status $status, $(ls "$dir")"
run_in "$dir" 1 --log "$dir/no/such/folder"
[ "$status" = 1 ] && [ "$err" = "Cannot open output log file $dir/no/such/folder" ] ||
    fail "--log into no folder: status $status, '$err'"

# wait_blocked PID: until the process has slept for a few samples in a row,
# as in a call that waits (10 s at most).
wait_blocked() {
    local asleep=0
    for _ in $(seq 200); do
        if [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = S ]; then
            asleep=$((asleep + 1))
            [ "$asleep" -ge 4 ] && return
        else
            asleep=0
        fi
        sleep 0.05
    done
}

# --log onto a pipe: read, the log comes through whole; not read, or with no
# reader at all, the run waits, and SIGTERM still ends it.
mkfifo "$dir/pipe.log"
timeout 10 cat "$dir/pipe.log" >"$work/piped" &
reader=$!
run_in "$dir" 1 --log pipe.log
wait "$reader"
[ "$status" = 0 ] || fail "--log onto a read pipe: status $status ($err)"
cmp -s "$work/piped" "$work/lone.L1" || fail "--log onto a read pipe: not the lone run's log"
cp "$source/examples/MIC1.D5" "$dir/"
for how in "no reader" "a reader that does not read"; do
    if [ "$how" = "no reader" ]; then
        expected="Cannot open output log file pipe.log"
    else
        exec 7<>"$dir/pipe.log"
        expected="Cannot write output log file pipe.log"
    fi
    (cd "$dir" && exec "$mic1run" 5 --log pipe.log >"$work/out" 2>"$work/err") &
    pid=$!
    wait_blocked "$pid"
    kill -TERM "$pid"
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    [ "$how" = "no reader" ] || exec 7<&-
    [ "$status" = 1 ] || fail "--log, $how, SIGTERM: status $status, expected 1"
    [ "$(cat "$work/err")" = "$expected" ] || fail "--log, $how, SIGTERM: standard error is '$(cat "$work/err")'"
done

# A reader that is only slow: the run blocked on it takes SIGTERM, and the
# reader starts reading only then. The run still ends as a quit does,
# its log whole up to the pause where it stopped.
(cd "$dir" && "$mic1run" 5 --max-cycles 20000 >/dev/null 2>&1; mv MIC1.L5 "$work/countdown.L5")
(until [ -e "$work/go" ]; do sleep 0.05; done && exec cat) <"$dir/pipe.log" >"$work/piped" &
reader=$!
(cd "$dir" && exec "$mic1run" 5 --max-cycles 20000 --log pipe.log >"$work/out" 2>"$work/err") &
pid=$!
wait_blocked "$pid"
kill -TERM "$pid"
touch "$work/go"
wait "$pid"
status=$?
wait "$reader"
size=$(stat -c %s "$work/piped")
[ "$status" = 0 ] && [ "$(cat "$work/err")" = "Program interrupted by a quit request" ] ||
    fail "--log, a slow reader, SIGTERM: status $status, standard error '$(cat "$work/err")'"
[ "$size" -gt 65536 ] && cmp -s -n "$size" "$work/piped" "$work/countdown.L5" &&
    [ "$(tail -c 2 "$work/piped" | od -An -c | tr -d ' ')" = '\n\n' ] ||
    fail "--log, a slow reader, SIGTERM: the log ($size bytes) is not the run's up to a pause"

# Standard output or error a pipe that nobody reads any more, for a run that
# ends with a message (BEL on one stream, the message on the other).
printf 'Microinstructions\n121\n' >"$dir/MIC1.D4"
message="Count of Mic-1 instructions too large: 121"
mkfifo "$work/closed"
exec 8<>"$work/closed" 9>"$work/closed" 8<&-
(cd "$dir" && exec timeout 10 "$mic1run" 4 >&9 2>"$work/err")
status=$?
[ "$status" = 1 ] && [ "$(cat "$work/err")" = "$message" ] ||
    fail "standard output closed: status $status, standard error '$(cat "$work/err")'"
(cd "$dir" && exec timeout 10 "$mic1run" 4 >"$work/out" 2>&9)
status=$?
[ "$status" = 1 ] && [ "$(od -An -c "$work/out" | tr -d ' ')" = '\a' ] ||
    fail "standard error closed: status $status, standard output '$(od -An -c "$work/out")'"
exec 9>&-

[ $failures -eq 0 ] && echo "log_safety: all passed"
exit $((failures > 0))
