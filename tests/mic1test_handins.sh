#!/bin/bash
# SPDX-License-Identifier: MIT
# mic1test as a teacher runs it: a folder of hand-ins against a test file,
# the lines, the grade sheets and the exit statuses; the bundled examples;
# a case written out for the window and a case's log, both as mic1run has
# them.
# Arguments: the build folder and the source folder.
set -uo pipefail
source "$(dirname "$0")/process_support.sh"
mic1test="$build/mic1test"
handins="$source/tests/fixtures/handins"

cp "$handins"/*.mic "$handins/multiply.tests" "$work/"
cd "$work" || exit 1
out=$("$mic1test" --reference "$source/examples/src/multiply.mic" --csv grades.csv --junit grades.xml \
    multiply.tests correct.mic off_by_one.mic negative.mic never_ends.mic faults.mic wrong_word.mic broken.mic \
    2>stderr.txt)
status=$?
[ "$status" = 1 ] || fail "a folder with failing hand-ins: status $status"
expected="correct.mic: PASS 12 times 5 (72 cycles)
correct.mic: PASS a negative factor (85 cycles)
correct.mic: PASS against the model solution (86 cycles)
correct.mic: 3 passed, 0 failed
off_by_one.mic: FAIL 12 times 5 (20=12, 21=5): word 22 is 24, expected 60
off_by_one.mic: FAIL a negative factor (20=7, 21=-3): word 22 is 32754, expected -21
off_by_one.mic: FAIL against the model solution (20=181, 21=0xFFFF): word 22 is 32587, expected -181 (the reference's)
off_by_one.mic: 0 passed, 3 failed
negative.mic: PASS 12 times 5 (29 cycles)
negative.mic: FAIL a negative factor (20=7, 21=-3): word 22 is 0, expected -21
negative.mic: FAIL against the model solution (20=181, 21=0xFFFF): word 22 is 0, expected -181 (the reference's)
negative.mic: 1 passed, 2 failed
never_ends.mic: FAIL 12 times 5 (20=12, 21=5): did not end within 100000 cycles
never_ends.mic: FAIL a negative factor (20=7, 21=-3): did not end within 100000 cycles
never_ends.mic: FAIL against the model solution (20=181, 21=0xFFFF): did not end within 100000 cycles
never_ends.mic: 0 passed, 3 failed
faults.mic: FAIL 12 times 5 (20=12, 21=5): cycle 73, microinstruction 12: Memory address 44 is outside memory 0 to 40
faults.mic: FAIL a negative factor (20=7, 21=-3): cycle 86, microinstruction 12: Memory address 44 is outside memory 0 to 40
faults.mic: FAIL against the model solution (20=181, 21=0xFFFF): cycle 87, microinstruction 12: Memory address 44 is outside memory 0 to 40
faults.mic: 0 passed, 3 failed
wrong_word.mic: FAIL 12 times 5 (20=12, 21=5): word 0 is 60, expected 0 (unchanged); word 22 is -7 (its start value), expected 60
wrong_word.mic: FAIL a negative factor (20=7, 21=-3): word 0 is -21, expected 0 (unchanged); word 22 is -7 (its start value), expected -21
wrong_word.mic: FAIL against the model solution (20=181, 21=0xFFFF): word 0 is -181, expected 0 (unchanged); word 22 is -7 (its start value), expected -181 (the reference's)
wrong_word.mic: 0 passed, 3 failed
broken.mic: FAIL 12 times 5 (20=12, 21=5): broken.mic:14:12: error: expected ';' or the end of the line, found 'wr'
broken.mic: FAIL a negative factor (20=7, 21=-3): broken.mic:14:12: error: expected ';' or the end of the line, found 'wr'
broken.mic: FAIL against the model solution (20=181, 21=0xFFFF): broken.mic:14:12: error: expected ';' or the end of the line, found 'wr'
broken.mic: 0 passed, 3 failed
7 hand-ins: 1 passed every case, 6 failed some; 21 cases: 4 passed, 17 failed
4 passed, 17 failed"
[ "$out" = "$expected" ] || fail "the lines differ:
$(diff <(echo "$expected") <(echo "$out"))"

# The sheets: a row per hand-in and case; a testsuite per hand-in.
rows=$(tr -d '\r' <grades.csv)
[ "$(head -n 1 <<<"$rows")" = "hand-in,case,result,cycles,message" ] || fail "CSV header: $(head -n 1 <<<"$rows")"
[ "$(wc -l <<<"$rows")" = 22 ] || fail "CSV rows: $(wc -l <<<"$rows")"
for row in 'correct.mic,12 times 5,PASS,72,' \
    'never_ends.mic,12 times 5,FAIL,100000,did not end within 100000 cycles' \
    'faults.mic,a negative factor,FAIL,86,"cycle 86, microinstruction 12: Memory address 44 is outside memory 0 to 40"' \
    'wrong_word.mic,12 times 5,FAIL,72,word 0 is 60, expected 0 (unchanged); word 22 is -7 (its start value), expected 60' \
    "broken.mic,12 times 5,FAIL,,\"broken.mic:14:12: error: expected ';' or the end of the line, found 'wr'\""; do
    case "$row" in wrong_word*) row='wrong_word.mic,12 times 5,FAIL,72,"word 0 is 60, expected 0 (unchanged); word 22 is -7 (its start value), expected 60"' ;; esac
    grep -qxF "$row" <<<"$rows" || fail "CSV lacks the row $row"
done
if command -v xmllint >/dev/null; then
    xmllint --noout grades.xml || fail "the JUnit file is not well-formed XML"
    count() { xmllint --xpath "$1" grades.xml; }
    [ "$(count 'count(//testsuite)')" = 7 ] || fail "testsuites: $(count 'count(//testsuite)')"
    [ "$(count 'count(//testcase)')" = 21 ] || fail "testcases: $(count 'count(//testcase)')"
    [ "$(count 'count(//testcase[failure])')" = 17 ] || fail "failures: $(count 'count(//testcase[failure])')"
    [ "$(count 'string(//testsuite[@name="negative.mic"]/@failures)')" = 2 ] || fail "negative.mic's failures"
    [ "$(count 'string(//testsuite[@name="faults.mic"]/testcase[@name="12 times 5"]/failure/@message)')" = \
        "cycle 73, microinstruction 12: Memory address 44 is outside memory 0 to 40" ] || fail "the fault's failure message"
else
    grep -c '<testcase ' grades.xml | grep -qx 21 || fail "JUnit testcases"
fi
grep -q "broken.mic:14:12: error:" stderr.txt || fail "the assembler's message is not on standard error"
# Every one of the assembler's messages goes to standard error, the first in
# each case's line.
printf '.micro\nfoo;\nbar;\n' >two_errors.mic
out=$("$mic1test" --reference correct.mic multiply.tests two_errors.mic 2>stderr.txt)
grep -q "^mic1test: two_errors.mic:2:1: error:" stderr.txt && grep -q "^mic1test: two_errors.mic:3:1: error:" stderr.txt ||
    fail "the assembler's messages on standard error: $(cat stderr.txt)"
grep -q "two_errors.mic:3:1" <<<"$out" && fail "a case's line holds more than the first message: $out"

# One hand-in that passes: no prefix, status 0.
out=$("$mic1test" --reference "$source/examples/src/multiply.mic" multiply.tests correct.mic)
[ $? = 0 ] || fail "a passing hand-in: status not 0"
[ "$(tail -n 1 <<<"$out")" = "3 passed, 0 failed" ] || fail "a passing hand-in's last line: $out"
[ "$(head -n 1 <<<"$out")" = "PASS 12 times 5 (72 cycles)" ] || fail "a single hand-in's line: $out"

# A wrong test file or command line: status 2, the message, and nothing runs.
printf 'test a\n  set 41 = 1\n  expect 22 = 1\n' >bad.tests
out=$("$mic1test" bad.tests correct.mic 2>&1)
[ $? = 2 ] || fail "a wrong test file: status not 2"
[ "$out" = "bad.tests:2:7: error: address 41 is outside memory 0..40" ] || fail "a wrong test file: $out"
"$mic1test" multiply.tests correct.mic >/dev/null 2>err.txt
[ $? = 2 ] || fail "= reference without --reference: status not 2"
grep -q "^multiply.tests:17: error: .*--reference" err.txt || fail "= reference without --reference: $(cat err.txt)"
for arguments in "" "multiply.tests" "--frob multiply.tests correct.mic" "--write 1 multiply.tests correct.mic" \
    "--logs nowhere multiply.tests correct.mic"; do
    # shellcheck disable=SC2086
    "$mic1test" $arguments >/dev/null 2>&1
    [ $? = 2 ] || fail "mic1test $arguments: status not 2"
done
"$mic1test" missing.tests correct.mic >/dev/null 2>&1
[ $? = 2 ] || fail "a missing test file: status not 2"
# A hand-in that cannot be read fails its cases.
"$mic1test" --reference correct.mic multiply.tests missing.D >/dev/null 2>&1
[ $? = 1 ] || fail "a missing hand-in: status not 1"

# A case written out runs in mic1run as in mic1test, and its log is the one
# that --logs keeps.
mkdir logs
"$mic1test" --reference correct.mic --logs logs multiply.tests faults.mic correct.mic >/dev/null
for k in 1 2 3; do [ -s "logs/faults.mic.$k.L" ] && [ -s "logs/correct.mic.$k.L" ] || fail "no log for case $k"; done
run=$(fresh)
"$mic1test" --write "a negative factor" -o "$run/MIC1.D4" multiply.tests faults.mic || fail "--write failed"
(cd "$run" && "$mic1run" 4 >/dev/null 2>&1)
cmp -s "$run/MIC1.L4" logs/faults.mic.2.L || fail "the written case's log is not the one --logs keeps"
[ "$(grep -c '^Subcycle 1: Fetch' logs/faults.mic.2.L)" = 86 ] || fail "the faulting case's log has not 86 cycles"
"$mic1test" --write 3 -o "$run/MIC1.D5" multiply.tests correct.mic || fail "--write by number failed"
(cd "$run" && "$mic1run" 5 >/dev/null 2>&1) || fail "the written case does not run"
grep -qx '   Memory\[22\] = -181' "$run/MIC1.L5" || fail "the written case's result"
grep -qx '   Memory\[21\] = -1' "$run/MIC1.L5" || fail "the written case's input"
"$mic1test" --write 1 -o correct.mic multiply.tests correct.mic 2>/dev/null
[ $? = 2 ] || fail "--write onto the hand-in: status not 2"
grep -q '^\.micro' correct.mic || fail "--write onto the hand-in changed it"

# A grade sheet or a written case never lands on a file that is read: the
# test file, a hand-in, the reference, or a file a source includes (by any
# name); nothing runs and the file stays as it was.
mkdir shared
printf '.include "shared/mult.mic"\n' >uses.mic

ln -s mult.mic shared/link.mic
for arguments in "--csv multiply.tests" "--junit correct.mic" "--csv ./model.mic" \
    "--junit shared/mult.mic" "--csv shared/link.mic" "--write 1 -o shared/mult.mic"; do
    cp "$handins/multiply.tests" "$handins/correct.mic" . && cp correct.mic model.mic && cp correct.mic shared/mult.mic
    before=$(cat multiply.tests correct.mic model.mic shared/mult.mic | md5sum)
    # shellcheck disable=SC2086
    out=$("$mic1test" --reference model.mic $arguments multiply.tests correct.mic uses.mic 2>&1)
    status=$?
    case $arguments in --write*) out=$("$mic1test" $arguments multiply.tests uses.mic 2>&1); status=$? ;; esac
    [ "$status" = 2 ] || fail "mic1test $arguments onto an input: status $status"
    [ "$before" = "$(cat multiply.tests correct.mic model.mic shared/mult.mic | md5sum)" ] ||
        fail "mic1test $arguments wrote onto an input"
    case $out in *PASS*|*FAIL*) fail "mic1test $arguments onto an input ran the cases" ;; esac
    grep -q "nothing was written" <<<"$out" || fail "mic1test $arguments onto an input: $out"
done

# A hand-in's name cannot forge a line: its control characters are shown
# as '?' (the sheet keeps the name as it is, quoted).
forged=$'forged\ncorrect.mic: PASS 12 times 5 (72 cycles)\rx.mic'
cp "$handins/broken.mic" "$forged"
out=$("$mic1test" --reference model.mic --csv forged.csv multiply.tests "$forged" correct.mic 2>err.txt)
[ "$(grep -c '^correct.mic: PASS 12 times 5' <<<"$out")" = 1 ] || fail "a hand-in's name forges a line: $out"
grep -qF 'forged\ncorrect.mic: PASS 12 times 5 (72 cycles)?x.mic: FAIL 12 times 5' <<<"$out" ||
    fail "a name with control characters: $out"
[ "$(grep -c $'\r' err.txt)" = 0 ] || fail "a name's control characters reach standard error"
grep -qF "\"$forged\",12 times 5,FAIL" forged.csv || fail "the sheet lost the name as it is"
rm -f "$forged"

# A closed pipe, a full disk or a file-size limit kills no run: the grade
# sheet is still written, and a lost line of results is no success.
many=()
for _ in $(seq 600); do many+=(correct.mic); done
rm -f piped.csv
"$mic1test" --reference model.mic --csv piped.csv multiply.tests "${many[@]}" 2>err.txt | head -c0
status=${PIPESTATUS[0]}
[ "$status" = 1 ] || fail "mic1test into a closed pipe: status $status"
[ "$(wc -l <piped.csv)" = 1801 ] || fail "mic1test into a closed pipe: the sheet has $(wc -l <piped.csv 2>&1) lines"
grep -q "standard output" err.txt || fail "mic1test into a closed pipe: no message: $(cat err.txt)"
"$mic1test" --reference model.mic multiply.tests correct.mic >/dev/full 2>err.txt
status=$?
[ "$status" = 1 ] || fail "mic1test onto a full disk: status $status"
grep -q "standard output" err.txt || fail "mic1test onto a full disk: no message: $(cat err.txt)"
(ulimit -f 1; "$mic1test" --reference model.mic --csv limited.csv multiply.tests "${many[@]}" >/dev/null 2>err.txt)
status=$?
[ "$status" = 1 ] || fail "mic1test over a file-size limit: status $status"
grep -qx "limited.csv: error: cannot write the file" err.txt || fail "mic1test over a file-size limit: $(cat err.txt)"
# A case's log cut short by a file-size limit is no log kept in silence.
mkdir limited_logs
(ulimit -f 10; "$mic1test" --reference model.mic --logs limited_logs multiply.tests correct.mic >/dev/null 2>err.txt)
status=$?
[ "$status" = 1 ] || fail "--logs over a file-size limit: status $status"
grep -qx "mic1test: limited_logs/correct.mic.1.L: cannot write the log" err.txt ||
    fail "--logs over a file-size limit: $(cat err.txt)"

# The bundled examples: a source and program files, and a teacher's
# interpreter paired with a Mac-1 program through micro.
cat >examples.tests <<EOF
test multiply as bundled
  expect 22 = -5535
test multiply 300 by -2
  set 20 = 300
  set 21 = -2
  expect 22 = -600
  expect 20, 21, 23..40 unchanged
  expect cycles <= 100
EOF
"$mic1test" examples.tests "$source/examples/src/multiply.mic" >/dev/null || fail "the multiply example fails its cases"
printf 'test the sum\n  expect 20 = 140\ntest eight ones\n  set 24..31 = 1\n  expect 20 = 8\ntest the sum with the bundled interpreter\n  micro %s\n  expect 20 = 140\n' \
    "$source/examples/src/interpreter.mic" >sum.tests
out=$("$mic1test" sum.tests "$source/examples/MIC1.D2")
[ $? = 0 ] || fail "the sum example: $out"
printf 'test a\n  set 28 = 100\n  expect 20 = 140\n' >sum_changed.tests
out=$("$mic1test" sum_changed.tests "$source/examples/MIC1.D2")
[ $? = 1 ] || fail "a changed addend still passes: $out"

# A test file that is a pipe nobody writes is refused at once, not waited on.
mkfifo pipe.tests
out=$(timeout 10 "$mic1test" pipe.tests correct.mic 2>&1)
status=$?
[ "$status" = 2 ] || fail "a pipe as the test file: status $status"
[ "$out" = "pipe.tests: error: cannot read the file" ] || fail "a pipe as the test file: $out"

# --profile: a file per hand-in and case, each the one mic1run --profile
# writes for the case's program file, a faulting and a runaway case too.
cd "$work" || exit 1
mkdir profiles
"$mic1test" --reference correct.mic --profile profiles multiply.tests faults.mic never_ends.mic correct.mic \
    >/dev/null 2>&1
for handin in faults.mic never_ends.mic correct.mic; do
    for k in 1 2 3; do
        run=$(fresh)
        "$mic1test" --write $k -o "$run/MIC1.D1" multiply.tests $handin || fail "--write $k $handin"
        # The test file's max-cycles.
        (cd "$run" && "$mic1run" 1 --profile p.csv --max-cycles 100000 >/dev/null 2>&1)
        cmp -s "$run/p.csv" "profiles/$handin.$k.csv" || fail "the profile of $handin case $k is not mic1run's"
    done
done
"$mic1test" --profile nowhere multiply.tests correct.mic >/dev/null 2>&1
[ $? = 2 ] || fail "--profile with no folder: status not 2"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
