#!/bin/bash
# SPDX-License-Identifier: MIT
# Every way the program ends, as a process: exit status, standard output
# (one BEL on a fatal path, nothing otherwise), standard error and the log.
# Arguments: the build folder and the source folder.
source "$2/tests/process_support.sh"
fixtures="$source/tests/fixtures"

# run FOLDER ARGUMENT... : runs mic1run in FOLDER; leaves status, out, err.
run() {
    local dir=$1
    shift
    # The bound keeps a run that loops for ever from filling the disk.
    (cd "$dir" && "$mic1run" --max-cycles 100000 "$@" >"$work/out" 2>"$work/err")
    status=$?
}

# expect NAME STATUS OUT ERR : checks the last run byte for byte.
expect() {
    printf '%s' "$3" >"$work/expected_out"
    printf '%s' "$4" >"$work/expected_err"
    [ "$status" = "$2" ] || fail "$1: status $status, expected $2"
    cmp -s "$work/out" "$work/expected_out" || fail "$1: standard output is $(od -An -c "$work/out")"
    cmp -s "$work/err" "$work/expected_err" || fail "$1: standard error is '$(head -c 120 "$work/err")' ($(wc -c <"$work/err") bytes, expected ${#4})"
}

# log_ends NAME FILE TEXT : the file ends with TEXT, byte for byte.
log_ends() {
    printf '%s' "$3" >"$work/expected_end"
    tail -c "$(wc -c <"$work/expected_end")" "$2" | cmp -s - "$work/expected_end" ||
        fail "$1: the log ends '$(tail -c 80 "$2")'"
}

bel=$'\a'
usage=$'You must have 1 command line argument.  Syntax:\nMIC1 n\nwhere n is the number of your data file MIC1.Dn.\nFor example, MIC1 32 would use data file MIC1.D32.\n'

# The argument.
dir=$(fresh)
cp "$fixtures/micro_run.D" "$dir/MIC1.D7"
run "$dir"
expect "no argument" 1 "$bel" "$usage"
run "$dir" 7 8
expect "two arguments" 1 "$bel" "$usage"
# Messages quote the argument whole, however long it is.
long_text=$(printf 'x%.0s' $(seq 600))
long_number=$(printf '9%.0s' $(seq 600))
for argument in abc -x "" + " " "$long_text"; do
    run "$dir" "$argument"
    expect "argument '${argument:0:20}'" 1 "$bel" "Unable to extract number of data file from $argument"$'\n'
done
for argument in 100 -1 -0099 123456789012345678901234567890 -123456789012345678901234567890 "$long_number"; do
    run "$dir" "$argument"
    number=$(echo "$argument" | sed 's/^\(-\{0,1\}\)0*/\1/')
    expect "argument ${argument:0:40}" 1 "$bel" "Data file number $number is not between 0 and 99"$'\n'
done
run "$dir" 000000000000000000000000000100
expect "100 with leading zeros" 1 "$bel" $'Data file number 100 is not between 0 and 99\n'
[ -e "$dir/MIC1.L7" ] && fail "a rejected argument created a log"

# Every way of writing 7 names MIC1.D7 and MIC1.L7.
for argument in 7 07 +7 7abc " 7" 000000000000000000000000000007; do
    dir=$(fresh)
    cp "$fixtures/micro_run.D" "$dir/MIC1.D7"
    run "$dir" "$argument"
    expect "argument '$argument'" 0 "" ""
    cmp -s "$dir/MIC1.L7" "$fixtures/micro_run.log" || fail "argument '$argument': MIC1.L7 differs from micro_run.log"
    [ "$(ls "$dir" | wc -l)" = 2 ] || fail "argument '$argument': files $(ls "$dir" | tr '\n' ' ')"
done
dir=$(fresh)
cp "$fixtures/mac1_run.D" "$dir/MIC1.D0"
run "$dir" -0
expect "argument -0" 0 "" ""
cmp -s "$dir/MIC1.L0" "$fixtures/mac1_run.log" || fail "argument -0: MIC1.L0 differs from mac1_run.log"

# The files.
dir=$(fresh)
run "$dir" 7abc
expect "missing program file" 1 "$bel" $'Cannot open data file MIC1.D7abc\n'
[ -e "$dir/MIC1.L7" ] && fail "missing program file: the log was created"
mkdir "$dir/MIC1.D7"
run "$dir" 07
expect "program file is a folder" 1 "$bel" $'Cannot open data file MIC1.D07\n'
rmdir "$dir/MIC1.D7"
cp "$fixtures/micro_run.D" "$dir/MIC1.D7"
mkdir "$dir/MIC1.L7"
run "$dir" 7
expect "log is a folder" 1 "$bel" $'Cannot open output log file MIC1.L7\n'
run "$dir" +7
expect "log is a folder, +7" 1 "$bel" $'Cannot open output log file MIC1.L+7\n'

# A fault in the file, and faults during the run: the log keeps every line
# written before, up to a value line with no line end.
dir=$(fresh)
printf '0\n0\n22\n' >"$dir/MIC1.D3"
run "$dir" 3
expect "too many data items" 1 "$bel" $'Count of data items too large: 22\n'
[ -e "$dir/MIC1.L3" ] && fail "too many data items: the log was created"

zero_registers="0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
dir=$(fresh)
{
    echo "2 rows: MBR loaded while a write is under way"
    echo "0 0 0 0 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
    echo "0 0 0 0 0 0 0 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
    printf '0\n0\n%s\n' "$zero_registers"
} >"$dir/MIC1.D4"
run "$dir" 4
expect "busy MBR" 1 "$bel" $'Cannot change mbr in middle of read or write\n'
log_ends "busy MBR" "$dir/MIC1.L4" $'Subcycle 3:\n   Left ALU input = 0\n   ALU output = 0\n   C Bus (shifter output) = 0\n\n'
[ "$(grep -c '^Subcycle 1: Fetch microinstruction' "$dir/MIC1.L4")" = 2 ] || fail "busy MBR: not two fetches in the log"

dir=$(fresh)
printf '1\n0 0 0 0 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0\n0\n%s\n' "$zero_registers" >"$dir/MIC1.D5"
run "$dir" 5
expect "SH 3" 1 "$bel" $'Illegal value of SH field: 3\n'
log_ends "SH 3" "$dir/MIC1.L5" $'   ALU field = 0  (ALU will add)\n   SH field = 3  '

# A terminating signal during an endless run ends it like a closed window.
for signal in TERM INT; do
    dir=$(fresh)
    printf '1\n0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n1\n1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n0\n%s\n' \
        "$zero_registers" >"$dir/MIC1.D6"
    (cd "$dir" && exec "$mic1run" --max-cycles 10000000 6 >"$work/out" 2>"$work/err") &
    pid=$!
    # The log is created after the window opens, so the signal is handled.
    for _ in $(seq 3000); do [ -e "$dir/MIC1.L6" ] && break; sleep 0.01; done
    kill -s "$signal" "$pid"
    wait "$pid"
    status=$?
    expect "SIG$signal during a run" 0 "" $'Program interrupted by a quit request\n'
    head -c 22 "$dir/MIC1.L6" | cmp -s - <(printf 'Mic1 Simulator Begins\n') || fail "SIG$signal: log does not begin with the banner"
    grep -q '^At the end we have:' "$dir/MIC1.L6" && fail "SIG$signal: the log has end lines"
    log_ends "SIG$signal" "$dir/MIC1.L6" $'\n'
    rm -f "$dir/MIC1.L6"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "all entry and exit paths pass"
