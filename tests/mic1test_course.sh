#!/bin/bash
# SPDX-License-Identifier: MIT
# mic1test grading a course: "not written" checks, points and scores,
# hidden cases, reports and an autograder's results file, the teacher's
# errors apart from the students' failures, hand-ins as teachers receive
# them, a wall-clock limit, a list of hand-ins, and -j against -j 1.
# Arguments: the build folder and the source folder.
set -uo pipefail
source "$(dirname "$0")/process_support.sh"
mic1test="$build/mic1test"
handins="$source/tests/fixtures/handins"
cd "$work" || exit 1
cp "$handins"/*.mic .
cat >course.tests <<'EOF2'
# word 22 := word 20 * word 21, writing no other data word
max-cycles 100000
points 2
set 22 = -7
expect 0..19, 24..40 unchanged
expect 23 not written
expect 22 written
test 12 times 5
  set 20 = 12
  set 21 = 5
  expect 22 = 60
test a negative factor
  set 20 = 7
  set 21 = -3
  expect 22 = -21
test against the model solution
  points 3
  set 20 = 181
  set 21 = 0xFFFF
  expect 22 = reference
test a secret one
  hidden
  set 20 = 11
  set 21 = 13
  expect 22 = 143
EOF2

# The neighbour-writer leaves word 23 as it was, and fails only "not
# written"; a hand-in that never stores its result fails "written".
out=$("$mic1test" --reference correct.mic course.tests correct.mic neighbour.mic wrong_word.mic 2>&1)
for line in \
    "correct.mic: 9 of 9 points, 4 of 4 cases" \
    "neighbour.mic: FAIL 12 times 5 (20=12, 21=5): word 23 was written in cycle 75 (microinstruction 14), though the test says not written" \
    "neighbour.mic: 0 of 9 points, 0 of 4 cases" \
    "wrong_word.mic: FAIL 12 times 5 (20=12, 21=5): word 0 is 60, expected 0 (unchanged); word 22 is -7 (its start value), expected 60; word 22 was never written, though the test says written" \
    "3 hand-ins: 1 passed every case, 2 failed some; 12 cases: 4 passed, 8 failed" \
    "4 passed, 8 failed"; do
    grep -qxF -- "$line" <<<"$out" || fail "no line '$line': $out"
done
[ "$(tail -n 1 <<<"$out")" = "4 passed, 8 failed" ] || fail "the last line: $out"
grep "^neighbour.mic: FAIL" <<<"$out" | grep -v "though the test says not written$" && fail "the neighbour fails more than 'not written'"

# The score in the sheets: a points column and a TOTAL row per hand-in in
# the CSV, the score as properties in JUnit.
"$mic1test" --reference correct.mic --csv s.csv --junit s.xml course.tests correct.mic off_by_one.mic >/dev/null
rows=$(tr -d '\r' <s.csv)
[ "$(head -n 1 <<<"$rows")" = "hand-in,case,result,cycles,message,points" ] || fail "CSV header: $rows"
grep -qxF 'correct.mic,against the model solution,PASS,86,,3' <<<"$rows" || fail "CSV points: $rows"
grep -qxF 'correct.mic,,TOTAL,,"9 of 9 points, 4 of 4 cases",9' <<<"$rows" || fail "CSV total: $rows"
grep -qxF 'off_by_one.mic,,TOTAL,,"0 of 9 points, 0 of 4 cases",0' <<<"$rows" || fail "CSV total of a failure: $rows"
if command -v xmllint >/dev/null; then
    [ "$(xmllint --xpath 'string(//testsuite[@name="correct.mic"]/properties/property[@name="score"]/@value)' s.xml)" = 9 ] &&
        [ "$(xmllint --xpath 'string(//testsuite[@name="correct.mic"]/properties/property[@name="max_score"]/@value)' s.xml)" = 9 ] ||
        fail "JUnit score: $(cat s.xml)"
fi

# --gradescope: the results file of the documented shape, for one hand-in.
"$mic1test" --reference correct.mic --gradescope results.json course.tests neighbour.mic >/dev/null
[ $? = 1 ] || fail "--gradescope: status"
if command -v python3 >/dev/null; then
    python3 - results.json <<'PY' || fail "results.json: $(cat results.json)"
import json, sys
data = json.load(open(sys.argv[1]))
assert set(data) == {"score", "tests"} and data["score"] == 0, data
assert [t["name"] for t in data["tests"]] == ["12 times 5", "a negative factor", "against the model solution", "a secret one"]
for t in data["tests"]:
    assert set(t) == {"name", "score", "max_score", "output", "visibility"}, t
    assert isinstance(t["score"], int) and isinstance(t["max_score"], int) and isinstance(t["output"], str)
assert [t["max_score"] for t in data["tests"]] == [2, 2, 3, 2]
assert data["tests"][0]["output"].startswith("FAIL 12 times 5 (20=12, 21=5): word 23 was written in cycle 75")
secret = data["tests"][3]
assert secret["visibility"] == "hidden" and secret["output"] == "FAIL a secret one (a hidden case)", secret
PY
fi
"$mic1test" --gradescope r.json course.tests correct.mic off_by_one.mic >/dev/null 2>&1
[ $? = 2 ] || fail "--gradescope with two hand-ins: status"
# The autograder of docs/grading.md, executed as a platform executes it,
# with a submission under a name of its own.
mkdir -p autograder/source autograder/submission autograder/results
cp course.tests autograder/source/multiply.tests
cp correct.mic autograder/source/model.mic && cp correct.mic autograder/submission/X.MIC
sed -n '/^and `run_autograder`/,/^    exit 0/p' "$source/docs/grading.md" | sed -n '/^    #!/,$p' | sed 's/^    //' |
    sed "s#/autograder#$work/autograder#g" >autograder/run_autograder
chmod +x autograder/run_autograder
PATH="$build:$PATH" autograder/run_autograder >/dev/null 2>&1 || fail "the documented run_autograder does not run"
grep -q '"score": 9,' autograder/results/results.json || fail "run_autograder's results: $(cat autograder/results/results.json)"

# --report: a file per hand-in; a hidden case shows only its verdict, and a
# failing case says where its log parts from the reference's.
mkdir reports
"$mic1test" --reference correct.mic --report reports course.tests off_by_one.mic correct.mic >/dev/null
report=$(cat reports/off_by_one.mic.md)
grep -qF '0 of 9 points, 0 of 4 cases passed.' <<<"$report" || fail "the report's score: $report"
grep -qF '| a secret one (hidden) | FAIL |  | 0 of 2 |' <<<"$report" || fail "the report's hidden case: $report"
grep -q '11\|13\|143' <<<"$(grep -i secret <<<"$report")" && fail "the report shows a hidden case's values"
[ "$(grep -c '^## ' <<<"$report")" = 3 ] || fail "the report's failing cases: $report"
grep -qF "    FAIL 12 times 5 (20=12, 21=5): word 22 is 24, expected 60" <<<"$report" || fail "the report's message"
grep -qxF "    the start values differ: register 11 is 16 in the model solution's log, 15 in your program's log" <<<"$report" ||
    fail "the report's parting: $report"
[ -s reports/correct.mic.md ] || fail "no report for the passing hand-in"

# The teacher's errors: status 2, a message naming the teacher's file,
# nothing graded and no sheet written.
printf '.micro\ngoto nowhere;\n' >bad_model.mic
printf '.micro\nloop: goto loop;\n' >loop_model.mic
mkdir lib && printf 'nop;\n' >lib/tail.mic && printf '.micro\n.include "tail.mic"\n' >interp.mic
printf 'micro interp.mic\ntest a\n  expect 22 = 0\n' >needs_lib.tests
printf 'micro missing.mic\ntest a\n  expect 22 = 0\n' >missing.tests
for run in "--reference bad_model.mic course.tests|bad_model.mic:2:6: error" \
    "--reference loop_model.mic course.tests|the reference loop_model.mic, case '12 times 5': did not end within 100000 cycles" \
    "needs_lib.tests|needs_lib.tests:2: error: case 'a' takes its microprogram from a file that cannot be used: interp.mic:2:10:" \
    "missing.tests|missing.tests:2: error: case 'a' takes its microprogram from a file that cannot be used: missing.mic"; do
    arguments=${run%%|*}
    rm -f t.csv
    # shellcheck disable=SC2086
    out=$("$mic1test" --csv t.csv $arguments correct.mic neighbour.mic 2>err.txt)
    status=$?
    [ "$status" = 2 ] || fail "mic1test $arguments: status $status"
    [ -z "$out" ] && [ ! -e t.csv ] || fail "mic1test $arguments graded: $out"
    grep -qF -- "${run#*|}" err.txt && grep -qx "mic1test: nothing was graded" err.txt || fail "mic1test $arguments: $(cat err.txt)"
done
"$mic1test" -I lib needs_lib.tests correct.mic >/dev/null || fail "the teacher's microprogram with -I"
# A class whose every hand-in includes a file of the teacher's that no -I
# gives: the teacher's error, with one process or several; where only some
# miss it, theirs.
cp interp.mic uses_tail.mic && cp interp.mic uses_tail2.mic && printf 'test a\n  expect 22 = 0\n' >plain.tests
for j in 1 2; do
    out=$("$mic1test" -j $j plain.tests uses_tail.mic uses_tail2.mic 2>err.txt)
    [ $? = 2 ] && [ -z "$out" ] || fail "-j $j: a forgotten -I graded the class: $out"
    grep -qx "mic1test: every hand-in includes 'tail.mic', which is not found: give its folder with -I DIR" err.txt ||
        fail "-j $j: a forgotten -I: $(cat err.txt)"
done
"$mic1test" -I lib plain.tests uses_tail.mic uses_tail2.mic >/dev/null || fail "the class with -I"
"$mic1test" plain.tests uses_tail.mic correct.mic >/dev/null 2>&1
[ $? = 1 ] || fail "one hand-in missing an include is graded"

# Hand-ins as teachers receive them: known by their content, or refused in
# words; a list from a file, names with any characters; a wall-clock limit.
cp correct.mic UPPER.MIC && cp correct.mic mail.mic.txt && cp correct.mic noname && printf 'Dear teacher,\n' >letter.txt
cp "$source/examples/MIC1.D2" sum.D2
printf '%s\n' UPPER.MIC mail.mic.txt noname letter.txt sum.D2 '-a b.mic' >list
cp correct.mic -- '-a b.mic'
printf 'test 2 times 3\n  set 20 = 2\n  set 21 = 3\n  expect 22 = 6\n' >short.tests
out=$("$mic1test" --from list short.tests 2>&1)
for line in "UPPER.MIC: PASS 2 times 3 (72 cycles)" "mail.mic.txt: PASS 2 times 3 (72 cycles)" "noname: PASS 2 times 3 (72 cycles)" \
    "letter.txt: FAIL 2 times 3 (20=2, 21=3): letter.txt: not a program file or source" "-a b.mic: PASS 2 times 3 (72 cycles)" \
    "6 hand-ins: 4 passed every case, 2 failed some; 6 cases: 4 passed, 2 failed"; do
    grep -qxF -- "$line" <<<"$out" || fail "--from: no line '$line': $out"
done
grep -qxF "sum.D2: FAIL 2 times 3 (20=2, 21=3): word 22 is 0, expected 6" <<<"$out" || fail "a program file among the hand-ins: $out"
printf 'max-cycles 100000000000\ntest forever\n  expect 22 = 0\n' >forever.tests
printf '.micro\nloop: goto loop;\n' >loops.mic
start=$SECONDS
out=$("$mic1test" --timeout 0.3 forever.tests loops.mic)
[ $? = 1 ] && [ $((SECONDS - start)) -lt 20 ] || fail "--timeout: $out"
grep -qE '^FAIL forever: did not end within 0.3 seconds \([0-9]+ cycles\)$' <<<"$out" || fail "--timeout's line: $out"
out=$("$mic1test" --timeout 1 forever.tests loops.mic)
grep -qE '^FAIL forever: did not end within 1 second \([0-9]+ cycles\)$' <<<"$out" || fail "--timeout 1's line: $out"
for arguments in "--timeout 0 short.tests correct.mic" "--timeout x short.tests correct.mic" "-j 0 short.tests correct.mic" \
    "--from missing.list short.tests"; do
    # shellcheck disable=SC2086
    "$mic1test" $arguments >/dev/null 2>&1
    [ $? = 2 ] || fail "mic1test $arguments: status not 2"
done

# -j: what N processes write is what one writes, byte for byte: the
# lines, the messages, the sheets, the logs and their index, the reports
# (also into files, where a flush under a log's cap would lose bytes).
many=()
for k in $(seq 10); do
    for f in correct.mic neighbour.mic off_by_one.mic faults.mic broken.mic never_ends.mic; do many+=("$f"); done
done
for j in 1 4; do
    mkdir "logs$j" "reports$j"
    (cd "logs$j" && "$mic1test" -j $j --reference ../correct.mic --csv ../j$j.csv --junit ../j$j.xml --logs . \
        --log-max 16K --report "../reports$j" -- ../course.tests "${many[@]/#/../}" >../out$j 2>../err$j)
    echo $? >"status$j"
done
for pair in "out1 out4" "err1 err4" "status1 status4" "j1.csv j4.csv" "j1.xml j4.xml" "logs1/index.csv logs4/index.csv"; do
    # shellcheck disable=SC2086
    cmp -s $pair || fail "-j 4 and -j 1 differ: $pair"
done
diff -r logs1 logs4 >/dev/null || fail "-j 4 and -j 1 write other logs"
diff -r reports1 reports4 >/dev/null || fail "-j 4 and -j 1 write other reports"
[ -z "$(ls -A logs1 logs4 reports1 reports4 | grep '^\.mic1test')" ] || fail "a work folder is left behind"
# Under -j too, no sheet lands on a file that a worker's hand-in reads.
printf '.include "lib/part.mic"\n' >whole.mic && cp correct.mic lib/part.mic
for target in correct.mic lib/part.mic; do
    before=$(md5sum <"$target")
    "$mic1test" -j 2 --csv "$target" short.tests off_by_one.mic correct.mic whole.mic >/dev/null 2>&1
    [ $? = 2 ] && [ "$before" = "$(md5sum <"$target")" ] || fail "-j 2 --csv $target: written onto an input"
done
[ "$(tail -n 1 out4)" = "40 passed, 200 failed" ] || fail "-j 4: $(tail -n 2 out4)"

# Run from a build folder, the bundled sources are the clone's: a source
# that includes interpreter.mic assembles, and a test file's "micro
# interpreter.mic" is the bundled one when none stands beside it.
mkdir clone && cp "$source/examples/src/sum.mic" clone/
"$build/mic1asm" clone/sum.mic -o clone/MIC1.D2 2>err.txt || fail "mic1asm in a build folder: $(cat err.txt)"
printf 'micro interpreter.mic\ntest the sum\n  expect 20 = 140\n' >clone/sum.tests
out=$("$mic1test" clone/sum.tests clone/sum.mic clone/MIC1.D2 2>&1)
[ $? = 0 ] || fail "mic1test in a build folder: $out"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
