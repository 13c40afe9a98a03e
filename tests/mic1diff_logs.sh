#!/bin/bash
# SPDX-License-Identifier: MIT
# mic1diff on pairs of logs made from the examples with one word or one
# instruction changed: the place it names is the first line that differs,
# counted independently here, in both forms of the log; the end dumps; a
# file that is no log; and a long pair read in flat memory.
# Arguments: the build folder and the source folder.
set -uo pipefail
source "$(dirname "$0")/process_support.sh"
mic1diff="$build/mic1diff"
mic1asm="$build/mic1asm"
cd "$work" || exit 1

# The log of a program file, as NAME.L.
log_of() {
    local run
    run=$(fresh)
    cp "$1" "$run/MIC1.D1"
    (cd "$run" && "$mic1run" 1 ${3:-} >/dev/null 2>&1)
    cp "$run/MIC1.L1" "$2"
}

# The first line where two files differ, and the cycle it stands in.
first_line() { cmp "$1" "$2" | sed -n 's/.* line \([0-9]*\)$/\1/p'; }
cycle_at() { head -n "$2" "$1" | grep -c '^Subcycle 1: Fetch'; }

# Checks that mic1diff names the first differing line and its cycle.
check_pair() {
    local what=$1 reference=$2 other=$3 out status line cycle
    out=$("$mic1diff" "$reference" "$other")
    status=$?
    [ "$status" = 1 ] || fail "$what: status $status"
    line=$(first_line "$reference" "$other")
    [ -n "$line" ] || fail "$what: the logs do not differ"
    grep -qF "  $reference:$line: $(sed -n "${line}p" "$reference")" <<<"$out" ||
        fail "$what: the reference's line $line is not shown: $out"
    grep -qF "  $other:$line: $(sed -n "${line}p" "$other")" <<<"$out" || fail "$what: the other line $line is not shown: $out"
    cycle=$(cycle_at "$reference" "$line")
    if [ "$cycle" = 0 ]; then
        [[ "$out" == "the start values differ: "* ]] || fail "$what: not named as a start value: $out"
    else
        [[ "$out" == "cycle $(printf "%'d" "$cycle" 2>/dev/null || echo "$cycle") "* ]] ||
            [[ "$out" == "cycle $cycle "* ]] || fail "$what: cycle $cycle is not named: $out"
    fi
    echo "$out" | head -n 1
}

# A data word changed: the start values differ.
cp "$source/examples/MIC1.D2" sum.D
awk '/data words from word 20/ { at = NR + 5 } NR == at { print "13"; next } { print }' sum.D >sum_word.D
log_of sum.D sum.L
log_of sum_word.D sum_word.L
words=$(check_pair "a data word" sum.L sum_word.L)
[ "$words" = "the start values differ: word 24 is 12 in sum.L, 13 in sum_word.L" ] || fail "a data word: $words"

# A Mac-1 instruction changed (ADDD one to ADDD count, word 6): the run parts
# where it is first executed. The short log.
sed 's/^ADDD one .*/ADDD count/' "$source/examples/src/sum.mic" >sum_instruction.mic
grep -q '^ADDD count' sum_instruction.mic || sed 's/^\( *\)ADDD one/\1ADDD count/' "$source/examples/src/sum.mic" >sum_instruction.mic
cp "$source/examples/src/interpreter.mic" .
"$mic1asm" sum_instruction.mic -o sum_instruction.D >/dev/null 2>&1 || fail "the changed sum does not assemble"
log_of sum_instruction.D sum_instruction.L
words=$(check_pair "a Mac-1 instruction" sum.L sum_instruction.L)
[ "$words" = "cycle 62 (microinstruction 1, subcycle 4): sum.L reads 8215 (ADDD 23) from word 6, sum_instruction.L reads 8214 (ADDD 22)" ] ||
    fail "a Mac-1 instruction: $words"

# A microinstruction changed (the product adds d instead of c): the
# detailed log.
cp "$source/examples/src/multiply.mic" multiply.mic
sed 's/e := e + c;/e := e + d;/' multiply.mic >multiply_changed.mic
"$mic1asm" multiply.mic -o multiply.D >/dev/null && "$mic1asm" multiply_changed.mic -o multiply_changed.D >/dev/null ||
    fail "the multiply sources do not assemble"
log_of multiply.D multiply.L
log_of multiply_changed.D multiply_changed.L
words=$(check_pair "a microinstruction" multiply.L multiply_changed.L)
[ "$words" = "cycle 8 (microinstruction 9, subcycle 2): multiply.L has B field 12, multiply_changed.L 13" ] ||
    fail "a microinstruction: $words"
# A word that is read only later: the run parts in the cycle that loads it.
sed 's/^y: *\.word -45/y:      .word -46/' multiply.mic >multiply_word.mic
"$mic1asm" multiply_word.mic -o multiply_word.D >/dev/null || fail "multiply_word.mic does not assemble"
log_of multiply_word.D multiply_word.L
words=$(check_pair "a multiplier" multiply.L multiply_word.L)
[ "$words" = "the start values differ: word 21 is -45 in multiply.L, -46 in multiply_word.L" ] ||
    fail "a multiplier: $words"

# A run its cycle cap cut short: it stops where the other goes on, and is
# called so; numbers as the log writes them.
log_of sum.D sum_cut.L "--max-cycles 100"
[ "$(tail -n 1 sum_cut.L)" = "Run stopped after 100 cycles (--max-cycles)" ] || fail "a cut run: the log does not say so"
out=$("$mic1diff" sum.L sum_cut.L)
[ $? = 1 ] || fail "a cut run: status not 1"
[ "$(head -n 1 <<<"$out")" = "sum_cut.L stops after cycle 100 at its cycle cap (--max-cycles); sum.L goes on to cycle 905 and its end dump" ] ||
    fail "a cut run: $out"
log_of "$source/examples/MIC1.D5" count_cut.L "--max-cycles 1500"
log_of "$source/examples/MIC1.D5" count_longer.L "--max-cycles 2500"
out=$("$mic1diff" count_longer.L count_cut.L)
[ "$(head -n 1 <<<"$out")" = "count_cut.L stops after cycle 1500 at its cycle cap (--max-cycles); count_longer.L goes on to cycle 2500 and its cycle cap" ] ||
    fail "two caps: $out"

# The same logs; the end dumps.
out=$("$mic1diff" sum.L sum.L)
[ $? = 0 ] && [ "$out" = "sum.L and sum.L are the same (905 cycles, end dump included)" ] || fail "the same logs: $out"
out=$("$mic1diff" --final sum.L sum_word.L)
[ $? = 1 ] && [ "$out" = "word 20: 140 in sum.L, 141 in sum_word.L
word 24: 12 in sum.L, 13 in sum_word.L" ] || fail "--final: $out"
out=$("$mic1diff" --final 21..23 sum.L sum_word.L)
[ $? = 0 ] || fail "--final 21..23: $out"
out=$("$mic1diff" --final sum.L sum_cut.L)
[ $? = 1 ] && [ "$out" = "sum_cut.L has no end dump: it stops after cycle 100 at its cycle cap (--max-cycles)" ] ||
    fail "--final, cut: $out"

# What --final was given, in words; a place it cannot be, named. After
# "--" every name is a log, one that starts with - too (mic1test --logs
# writes such names); before it, such a name is an unknown option.
cp sum.L ./-I.1.L && cp sum_word.L ./--csv.1.L
while IFS='|' read -r arguments status expected; do
    # shellcheck disable=SC2086
    out=$("$mic1diff" $arguments 2>&1 | head -n 1)
    # shellcheck disable=SC2086
    "$mic1diff" $arguments >/dev/null 2>&1
    [ $? = "$status" ] && [ "$out" = "$expected" ] || fail "mic1diff $arguments: $out"
done <<'TABLE'
--final 20..22 sum.L sum.L|0|words 20..22 are the same in sum.L and sum.L
--final 21..23 sum.L sum_word.L|0|words 21..23 are the same in sum.L and sum_word.L
--final 21,ac sum.L sum.L|0|word 21 and register ac are the same in sum.L and sum.L
--final=24 sum.L sum_word.L|1|word 24: 12 in sum.L, 13 in sum_word.L
--final 41 sum.L sum.L|2|mic1diff: --final 41: address 41 is outside memory 0..40
--final 20..41 sum.L sum.L|2|mic1diff: --final 20..41: address 41 is outside memory 0..40
--final 5 sum.L sum.L|2|mic1diff: --final: the end dump holds words 20..40 and the registers, not word 5
-- -I.1.L --csv.1.L|1|the start values differ: word 24 is 12 in -I.1.L, 13 in --csv.1.L
--final 24 -- -I.1.L --csv.1.L|1|word 24: 12 in -I.1.L, 13 in --csv.1.L
--final -- --csv.1.L -I.1.L|1|word 20: 141 in --csv.1.L, 140 in -I.1.L
sum.L -- --final|2|--final: error: cannot read the file
-I.1.L sum.L|2|mic1diff: unknown option -I.1.L
-- -I.1.L|2|mic1diff: give two trace logs
TABLE
[ "$("$mic1diff" -- - -I.1.L <sum.L)" = "- and -I.1.L are the same (905 cycles, end dump included)" ] || fail "-- - reads standard input"

# Not a log: status 2 and a message, for either side. A FIFO nobody
# writes and a device are refused at once, not waited on.
mkfifo pipe.L
for pair in "sum.D sum.L" "sum.L sum.D" "sum.L /dev/null" "sum.L missing.L" "sum.L ." "--final sum.D sum.L" "sum.L" \
    "--final 5 sum.L sum.L" "sum.L pipe.L" "pipe.L sum.L" "--final sum.L pipe.L" "/dev/zero sum.L"; do
    # shellcheck disable=SC2086
    timeout 10 "$mic1diff" $pair >/dev/null 2>err.txt
    status=$?
    [ "$status" = 2 ] || fail "mic1diff $pair: status $status"
    [ -s err.txt ] || fail "mic1diff $pair: no message"
done
grep -q "is not a trace log" <("$mic1diff" sum.D sum.L 2>&1) || fail "no message for a program file"
[ "$(timeout 10 "$mic1diff" sum.L pipe.L 2>&1)" = "pipe.L: error: not a plain file (a FIFO, a device or a socket), so no trace log" ] ||
    fail "no message for a FIFO"

# A long pair streams in flat memory: the countdown, 100 MB a log.
if [ -x /usr/bin/time ]; then
    log_of "$source/examples/MIC1.D5" long.L
    cp long.L long_copy.L
    printf 'x' >>long_copy.L
    /usr/bin/time -f %M -o rss.txt "$mic1diff" long.L long_copy.L >out.txt
    [ $? = 1 ] || fail "the long pair does not differ"
    [ "$(tail -n 1 rss.txt)" -lt 20000 ] || fail "the long pair took $(tail -n 1 rss.txt) KB"
    rm -f long.L long_copy.L
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
