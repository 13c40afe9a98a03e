#!/bin/bash
# SPDX-License-Identifier: MIT
# mic1test against hand-ins made to break it: names that look like options,
# names and sources with bytes that would break the sheets or forge a line,
# logs that would overwrite a hand-in or fill the disk, outputs that are
# pipes, and a run killed in the middle.
# Arguments: the build folder and the source folder.
set -uo pipefail
source "$(dirname "$0")/process_support.sh"
mic1test="$build/mic1test"
handins="$source/tests/fixtures/handins"
cd "$work" || exit 1
cp "$handins/multiply.tests" "$handins/correct.mic" "$handins/off_by_one.mic" .
printf 'test 12 times 5\n  set 20 = 12\n  set 21 = 5\n  expect 22 = 60\n' >t.tests

# Every name after the test file is a hand-in, whatever it looks like; the
# options come before it, and "--" ends them.
mkdir class && cd class || exit 1
cp ../correct.mic alice.mic && cp ../off_by_one.mic bob.mic && cp ../correct.mic -- '-2+3 x.mic'
printf 'not a program\n' >--csv && printf 'not a program\n' >-I && printf 'not a program\n' >--
before=$(md5sum -- * | md5sum)
for form in "../t.tests" "-- ../t.tests"; do
    # shellcheck disable=SC2086
    out=$("$mic1test" $form * 2>err.txt)
    status=$?
    [ "$status" = 1 ] || fail "mic1test $form *: status $status ($(cat err.txt))"
    [ "$before" = "$(md5sum -- -- --csv -2+3\ x.mic -I alice.mic bob.mic | md5sum)" ] || fail "mic1test $form * wrote onto a hand-in"
    for line in "alice.mic: PASS 12 times 5 (72 cycles)" "bob.mic: FAIL 12 times 5 (20=12, 21=5): word 22 is 24, expected 60" \
        "-2+3 x.mic: PASS 12 times 5 (72 cycles)" "--csv: 0 passed, 1 failed" "-I: 0 passed, 1 failed" "--: 0 passed, 1 failed"; do
        grep -qxF -- "$line" <<<"$out" || fail "mic1test $form *: no line '$line': $out"
    done
    rm -f err.txt
done
out=$("$mic1test" --csv ../g.csv -- ../t.tests alice.mic --junit x.xml 2>&1)
grep -qxF -- "--junit: FAIL 12 times 5 (20=12, 21=5): --junit: cannot open the file" <<<"$out" ||
    fail "an option after the test file is not a hand-in: $out"
[ -e x.xml ] && fail "an option after the test file was taken"
grep -q '^alice.mic,12 times 5,PASS' ../g.csv || fail "--csv before -- is not taken"
cd .. || exit 1
for arguments in "--" "-- t.tests" "--frob t.tests correct.mic" "--log-max 1M t.tests correct.mic" \
    "--logs . --log-max 0 t.tests correct.mic" "--logs . --logs-max 12X t.tests correct.mic"; do
    # shellcheck disable=SC2086
    "$mic1test" $arguments >/dev/null 2>&1
    [ $? = 2 ] || fail "mic1test $arguments: status not 2"
done

# A message that quotes a hand-in's long token is cut, so that no hand-in
# fills the sheets and the memory with it once per case.
mkdir long_token && cd long_token || exit 1
printf '.micro\ngoto %s;\n' "$(head -c 1000000 /dev/zero | tr '\0' a)" >token.mic
printf '.micro\ngoto a;\n%s: goto 0;\n' "$(head -c 1000000 /dev/zero | tr '\0' b)" >labels.mic
out=$("$mic1test" --csv g.csv --junit g.xml ../t.tests token.mic labels.mic 2>err.txt)
[ $? = 1 ] || fail "a long token: status"
for file in g.csv g.xml err.txt; do
    [ "$(stat -c %s $file)" -lt 20000 ] || fail "a long token fills $file: $(stat -c %s $file) bytes"
done
[ "${#out}" -lt 20000 ] || fail "a long token fills standard output: ${#out} bytes"
grep -q "^token.mic: FAIL 12 times 5 (20=12, 21=5): token.mic:2:6: error: .*'aaaa.*aaa\.\.\. (cut at 1000 bytes)$" <<<"$out" ||
    fail "a long token's message: ${out:0:300}"
cd .. || exit 1

# Names and sources that hold bytes the sheets cannot take: the JUnit file
# stays well-formed, no CSV field is a formula, and no line of standard
# output is forged or turned round.
mkdir names && cd names || exit 1
printf '.micro\ngoto \xef\xbf\xbe;\n' >fffe.mic
cp ../correct.mic $'\xed\xa0\x80\x01\xc2\x9b.mic'
cp ../correct.mic $'a\xe2\x80\xae\xe2\x81\xa6lim.mic'
printf '.micro\nfoo;\n' >"=cmd|' -C calc'!A0.mic"
printf '.micro\nfoo;\n' >$'\t=1.mic'
cp ../correct.mic $'x\nrob.mic: PASS 12 times 5.mic'
out=$("$mic1test" --csv ../names.csv --junit ../names.xml -- ../t.tests * 2>err.txt)
if command -v xmllint >/dev/null; then
    xmllint --noout ../names.xml || fail "the JUnit file is not well-formed XML"
fi
grep -q '^rob.mic' <<<"$out" && fail "a name forges a PASS line: $out"
grep -qxF 'x\nrob.mic: PASS 12 times 5.mic: PASS 12 times 5 (72 cycles)' <<<"$out" || fail "a newline in a name: $out"
grep -qF '???.mic: PASS' <<<"$out" || fail "a C1 control in a name: $out"
grep -qF 'a??lim.mic: PASS' <<<"$out" || fail "a bidirectional override in a name: $out"
LC_ALL=C grep -q $'\xc2\x9b\|\xe2\x80\xae\|\xe2\x81\xa6' <<<"$out$(cat err.txt)" && fail "a control reaches the terminal"
tr -d '\r' <../names.csv | cut -c1 | grep -q '^[=+@-]' && fail "a CSV row starts with a formula: $(cat ../names.csv)"
grep -qF "'=cmd|' -C calc'!A0.mic,12 times 5,FAIL,,\"'=cmd|' -C calc'!A0.mic:2:1:" ../names.csv ||
    fail "the message column is not guarded: $(cat ../names.csv)"
grep -qF "$(printf "'\t=1.mic,")" ../names.csv || fail "a name that starts with a tab is not guarded"
# A NUL in a case's name and a lone byte of no UTF-8 in a hand-in's message
# (and in the test file's own errors) show as '?' in every output, as on
# standard output, so that no reader cuts a field or refuses a sheet; UTF-8
# stays as it is.
printf 'test a\0b \xc3\xa9\n  set 20 = 12\n  set 21 = 5\n  expect 22 = 60\n' >nul.tests
printf '.micro\n\xc3;\n' >lone.mic
out=$("$mic1test" --csv nul.csv --junit nul.xml --report . --logs . nul.tests ../correct.mic lone.mic 2>err.txt)
for file in nul.csv nul.xml index.csv correct.mic.md lone.mic.md err.txt; do
    tr -d '\0' <"$file" | cmp -s - "$file" || fail "$file holds a NUL"
    iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$file holds a byte that is no UTF-8"
done
grep -qxF "../correct.mic: PASS a?b é (72 cycles)" <<<"$out" || fail "a NUL on standard output: $out"
tr -d '\r' <nul.csv | grep -qxF "../correct.mic,a?b é,PASS,72," &&
    tr -d '\r' <nul.csv | grep -qxF "lone.mic,a?b é,FAIL,,\"lone.mic:2:1: error: expected a statement, found '?'\"" ||
    fail "a NUL or a lone byte in the CSV: $(cat -v nul.csv)"
grep -qF 'name="a?b é"' nul.xml && grep -qF "| a?b é | PASS | 72 |" correct.mic.md || fail "a NUL in the JUnit file or a report"
printf 'test x\xc3\n  expect 22 = 1\ntest x\xc3\n  expect 2\xc3 = 1\n' >lone.tests
"$mic1test" lone.tests ../correct.mic 2>err.txt
iconv -f UTF-8 -t UTF-8 err.txt >/dev/null 2>&1 && grep -qxF "lone.tests:3:6: error: a case named 'x?' stands at line 1 already" err.txt ||
    fail "a lone byte in the test file's errors: $(cat -v err.txt)"
rm -f index.csv ./*.md ./*.L
cd .. || exit 1

# A hand-in that includes another hand-in of the run (through a hard link
# too) is not graded as that one's work, nor one that includes the reference
# as the model solution, and none quotes the test file; a file of its own
# that is no hand-in is still included.
mkdir copy && cd copy || exit 1
cp ../correct.mic alice.mic && cp ../correct.mic helper.part && ln alice.mic hard.part
printf '.include "alice.mic"\n' >copycat.mic && printf '.include "hard.part"\n' >linked.mic
printf '.include "helper.part"\n' >own.mic
cp ../correct.mic model.mic && cp ../t.tests t.tests
printf '.include "model.mic"\n' >cheat.mic && printf '.include "t.tests"\n' >peek.mic
for jobs in 1 2; do
    out=$("$mic1test" -j $jobs --reference model.mic t.tests alice.mic copycat.mic linked.mic own.mic cheat.mic peek.mic 2>err.txt)
    for line in "alice.mic: PASS 12 times 5 (72 cycles)" "own.mic: PASS 12 times 5 (72 cycles)" \
        "cheat.mic: FAIL 12 times 5 (20=12, 21=5): cheat.mic:1:10: error: cannot read the included file 'model.mic': it is the reference" \
        "peek.mic: FAIL 12 times 5 (20=12, 21=5): peek.mic:1:10: error: cannot read the included file 't.tests': it is the test file" \
        "copycat.mic: FAIL 12 times 5 (20=12, 21=5): copycat.mic:1:10: error: cannot read the included file 'alice.mic': it is another hand-in" \
        "linked.mic: FAIL 12 times 5 (20=12, 21=5): linked.mic:1:10: error: cannot read the included file 'hard.part': it is another hand-in"; do
        grep -qxF -- "$line" <<<"$out" || fail "-j $jobs: an include of another hand-in: no line '$line': $out"
    done
done
cd .. || exit 1

# --logs: no log lands on a file the run reads, each log and the folder
# have a cap, the cut ones are named, and index.csv maps each log.
mkdir logs && cp correct.mic logs/carol.mic && cp off_by_one.mic logs/carol.mic.1.L
before=$(md5sum <logs/carol.mic.1.L)
"$mic1test" --logs logs t.tests logs/carol.mic logs/carol.mic.1.L >/dev/null 2>err.txt
[ "$before" = "$(md5sum <logs/carol.mic.1.L)" ] || fail "--logs wrote onto a hand-in"
[ -s logs/carol.mic-2.1.L ] || fail "--logs: the log beside a hand-in of its name: $(ls logs)"
[ "$(tr -d '\r' <logs/index.csv)" = "log,hand-in,case,bytes,note
carol.mic-2.1.L,logs/carol.mic,12 times 5,$(stat -c %s logs/carol.mic-2.1.L),
carol.mic.1.L.1.L,logs/carol.mic.1.L,12 times 5,$(stat -c %s logs/carol.mic.1.L.1.L)," ] || fail "index.csv: $(cat logs/index.csv)"
# The same for profiles, alone or beside the logs; and a hand-in whose name
# is as long as a file name may be still gets its logs, profiles and report.
long=$(printf 'l%.0s' $(seq 251)).mic
mkdir names_out && cp correct.mic names_out/carol.mic && cp off_by_one.mic names_out/carol.mic.1.csv
cp correct.mic "names_out/$long"
before=$(md5sum <names_out/carol.mic.1.csv)
for outputs in "--profile names_out" "--profile names_out --logs names_out" "--report names_out --logs names_out"; do
    # shellcheck disable=SC2086
    "$mic1test" $outputs t.tests names_out/carol.mic names_out/carol.mic.1.csv "names_out/$long" >/dev/null 2>err.txt
    [ $? = 1 ] && ! grep -q "cannot write" err.txt || fail "mic1test $outputs: $(cat err.txt)"
    [ "$before" = "$(md5sum <names_out/carol.mic.1.csv)" ] || fail "mic1test $outputs wrote onto a hand-in"
done
[ -s names_out/carol.mic-2.1.csv ] || fail "--profile: no profile beside a hand-in of its name: $(ls names_out)"
[ "$(ls names_out | grep -c '^llllllll.*\.\(1\.L\|1\.csv\|md\)$')" = 3 ] || fail "a long name's outputs: $(ls names_out)"
# Hand-ins of one name in different folders: each report is titled with
# the hand-in's path as given, no second one takes a name that another
# hand-in has as its own, and index.csv in the report and profile folders
# (one index with a table each where they share a folder) maps each file to
# its hand-in.
mkdir -p same/a same/b
cp correct.mic same/a/alice.mic && cp off_by_one.mic same/b/alice.mic && cp correct.mic same/alice.mic-2
for jobs in 1 2; do
    rm -rf reports_out profiles_out shared_out && mkdir reports_out profiles_out shared_out
    "$mic1test" -j $jobs --report reports_out --profile profiles_out t.tests same/a/alice.mic same/b/alice.mic \
        same/alice.mic-2 >/dev/null 2>err.txt
    [ "$(head -1 reports_out/alice.mic.md)" = '# same/a/alice\.mic' ] &&
        [ "$(head -1 reports_out/alice.mic-3.md)" = '# same/b/alice\.mic' ] &&
        [ "$(head -1 reports_out/alice.mic-2.md)" = '# same/alice\.mic\-2' ] ||
        fail "-j $jobs: reports of one name: $(ls reports_out) $(head -qn1 reports_out/*.md)"
    [ "$(tr -d '\r' <reports_out/index.csv)" = "report,hand-in,note
alice.mic.md,same/a/alice.mic,
alice.mic-3.md,same/b/alice.mic,
alice.mic-2.md,same/alice.mic-2," ] || fail "-j $jobs: the reports' index.csv: $(cat reports_out/index.csv)"
    [ "$(tr -d '\r' <profiles_out/index.csv)" = "profile,hand-in,case,note
alice.mic.1.csv,same/a/alice.mic,12 times 5,
alice.mic-3.1.csv,same/b/alice.mic,12 times 5,
alice.mic-2.1.csv,same/alice.mic-2,12 times 5," ] || fail "-j $jobs: the profiles' index.csv: $(cat profiles_out/index.csv)"
    "$mic1test" -j $jobs --logs shared_out --report shared_out t.tests same/b/alice.mic missing.mic >/dev/null 2>err.txt
    [ "$(tr -d '\r' <shared_out/index.csv)" = "log,hand-in,case,bytes,note
alice.mic.1.L,same/b/alice.mic,12 times 5,$(stat -c %s shared_out/alice.mic.1.L),
,missing.mic,12 times 5,0,not written: the hand-in did not load

report,hand-in,note
alice.mic.md,same/b/alice.mic,
missing.mic.md,missing.mic," ] || fail "-j $jobs: a shared folder's index.csv: $(cat shared_out/index.csv)"
done
# Two outputs that are one file, by whatever names, are refused before the
# run (status 2), writing nothing; devices are written into by each.
rm -rf one_out && mkdir one_out && touch one_out/sheet.csv one_out/hard.csv && ln -s sheet.csv one_out/link.csv
ln one_out/hard.csv one_out/hard2.csv
for pair in "--csv one_out/s --junit one_out/s|--junit names the same file as --csv" \
    "--csv one_out/s --gradescope ./one_out/s|--gradescope names the same file as --csv" \
    "--junit one_out/sheet.csv --csv one_out/link.csv|--junit names the same file as --csv" \
    "--csv one_out/hard.csv --junit one_out/hard2.csv|--junit names the same file as --csv" \
    "--logs one_out --csv one_out/index.csv|the index one_out/index.csv of --logs names the same file as --csv" \
    "--report one_out --junit $work/one_out/index.csv|the index one_out/index.csv of --report names the same file as --junit"; do
    # shellcheck disable=SC2086
    out=$("$mic1test" ${pair%%|*} t.tests correct.mic 2>&1)
    status=$?
    [ "$status" = 2 ] && grep -qxF "mic1test: ${pair#*|}; nothing was written" <<<"$out" || fail "${pair%%|*}: $status $out"
    [ "$(ls one_out)" = "$(printf 'hard.csv\nhard2.csv\nlink.csv\nsheet.csv')" ] && [ ! -s one_out/hard.csv ] &&
        [ ! -s one_out/sheet.csv ] ||
        fail "${pair%%|*} wrote: $(ls one_out)"
done
"$mic1test" --csv /dev/null --junit /dev/null t.tests correct.mic >/dev/null || fail "--csv and --junit onto /dev/null"
# A link or a pipe that a hand-in's author left in the folder under the name
# of an output (the index, a report, a profile) is replaced, never written
# through or waited on: no file outside the folder changes.
for planted in "index.csv link --logs" "index.csv pipe --logs" "carol.mic.md link --report" \
    "carol.mic.1.csv link --profile" "carol.mic.1.csv pipe --profile"; do
    read -r name kind option <<<"$planted"
    rm -rf planted && mkdir planted && cp correct.mic planted/carol.mic && echo kept >victim.txt
    if [ "$kind" = link ]; then ln -s ../victim.txt "planted/$name"; else mkfifo "planted/$name"; fi
    out=$(timeout 20 "$mic1test" "$option" planted t.tests planted/carol.mic 2>&1)
    status=$?
    [ "$status" = 0 ] || fail "a planted $kind $name ($option): status $status: $out"
    [ "$(cat victim.txt)" = kept ] || fail "$option wrote through a planted link $name"
    [ -f "planted/$name" ] && [ ! -L "planted/$name" ] || fail "$option: the planted $kind $name is not replaced"
done
printf '.micro\nloop: goto loop;\n' >loops.mic
printf 'max-cycles 100000000\ntest a\n  expect 22 = 1\ntest b\n  expect 22 = 1\ntest c\n  expect 22 = 1\n' >loops.tests
mkdir caps
"$mic1test" --logs caps --log-max 1M --logs-max 1536K loops.tests loops.mic >/dev/null 2>err.txt
[ $? = 1 ] || fail "--logs with caps: status"
[ "$(stat -c %s caps/loops.mic.1.L)" = 1048576 ] || fail "the first log is not cut at --log-max"
[ "$(stat -c %s caps/loops.mic.2.L)" = 524288 ] || fail "the second log is not cut at --logs-max"
[ -e caps/loops.mic.3.L ] && fail "a log past --logs-max"
grep -qx "mic1test: note: caps/loops.mic.1.L is cut at 1048576 bytes (--log-max)" err.txt &&
    grep -qx "mic1test: note: caps/loops.mic.2.L is cut at 524288 bytes (--logs-max)" err.txt &&
    grep -q "^mic1test: note: the logs reached --logs-max (1536K)" err.txt || fail "the cut logs are not named: $(cat err.txt)"
[ "$(tr -d '\r' <caps/index.csv)" = "log,hand-in,case,bytes,note
loops.mic.1.L,loops.mic,a,1048576,cut at --log-max
loops.mic.2.L,loops.mic,b,524288,cut at --logs-max
,loops.mic,c,0,not written: --logs-max reached" ] || fail "index.csv of cut logs: $(cat caps/index.csv)"
ls -A caps | grep -q '^\.mic1test' && fail "--logs left its work folder"

# A run killed by SIGKILL leaves its work folder; the next run clears it,
# and leaves alone one that a live run holds.
mkdir killed
"$mic1test" --logs killed loops.tests loops.mic >/dev/null 2>&1 &
runner=$!
for _ in $(seq 1500); do ls -A killed | grep -q "^\.mic1test\.$runner\." && break; sleep 0.02; done
kill -STOP $runner
ls -A killed | grep -q "^\.mic1test\.$runner\." || fail "no work folder while the run lasts"
"$mic1test" --logs killed t.tests correct.mic >/dev/null 2>&1
ls -A killed | grep -q "^\.mic1test\.$runner\." || fail "a live run's work folder was removed"
kill -KILL $runner
wait $runner 2>/dev/null
"$mic1test" --logs killed t.tests correct.mic >/dev/null 2>&1
[ -z "$(ls -A killed | grep '^\.mic1test')" ] || fail "the next run kept the killed run's folder: $(ls -A killed)"

# The workers of -j end with their parent, however it ends: none goes on
# grading (and writing logs) for a run that is gone.
printf 'max-cycles 999999999999\ntest a\n  expect 22 = 1\n' >forever.tests
for signal in TERM KILL; do
    mkdir "orphans$signal"
    "$mic1test" -j 3 --logs "orphans$signal" forever.tests loops.mic loops.mic loops.mic >/dev/null 2>&1 &
    runner=$!
    workers=""
    for _ in $(seq 1500); do
        workers=$(pgrep -P $runner | tr '\n' ' ')
        [ "$(wc -w <<<"$workers")" = 3 ] && break
        sleep 0.02
    done
    kill -$signal $runner
    wait $runner 2>/dev/null
    for _ in $(seq 600); do
        alive=""
        for worker in $workers; do kill -0 "$worker" 2>/dev/null && alive="$alive $worker"; done
        [ -z "$alive" ] && break
        sleep 0.05
    done
    [ -z "$alive" ] || fail "-j workers outlive their parent's SIG$signal:$alive"
    for worker in $alive; do kill -KILL "$worker"; done
    ls -A "orphans$signal" | grep -q '^\.mic1test' && fail "-j workers ended by SIG$signal left their work folders"
done
# A run that SIGINT, SIGTERM or SIGHUP ends clears its work folders (a log
# in the middle of its run may be large) and ends by that signal.
for signal in INT TERM HUP; do
    mkdir "ended$signal"
    "$mic1test" --logs "ended$signal" --log-max 1G loops.tests loops.mic >/dev/null 2>&1 &
    runner=$!
    for _ in $(seq 3000); do ls -A "ended$signal" | grep -q '^\.mic1test' && break; sleep 0.01; done
    kill -$signal $runner
    wait $runner
    status=$?
    [ "$status" = $((128 + $(kill -l $signal))) ] || fail "a run ended by SIG$signal: status $status"
    [ -z "$(ls -A "ended$signal")" ] || fail "a run ended by SIG$signal left: $(ls -A "ended$signal")"
done

# Sheets are written beside the target and renamed: a pipe is refused at
# once, and a write that fails leaves the earlier sheet whole.
mkfifo pipe.csv
for option in --csv --junit; do
    out=$(timeout 10 "$mic1test" $option pipe.csv t.tests correct.mic 2>&1)
    status=$?
    [ "$status" = 2 ] || fail "$option onto a pipe: status $status"
    grep -q "pipe.csv is a pipe; nothing was written" <<<"$out" || fail "$option onto a pipe: $out"
done
out=$(timeout 10 "$mic1test" --write 1 -o pipe.csv t.tests correct.mic 2>&1)
[ $? = 2 ] || fail "--write onto a pipe: $out"
# Nor onto the reference, which --write does not run but is the teacher's.
cp correct.mic model.mic
out=$("$mic1test" --reference model.mic --write 1 -o model.mic t.tests off_by_one.mic 2>&1)
[ $? = 2 ] && cmp -s model.mic correct.mic || fail "--write onto the reference: $out"
many=()
for _ in $(seq 300); do many+=(correct.mic); done
"$mic1test" --csv kept.csv --junit kept.xml t.tests "${many[@]}" >/dev/null
"$mic1test" --write 1 -o kept.D1 t.tests correct.mic
sums=$(md5sum kept.csv kept.xml kept.D1)
(ulimit -f 4; "$mic1test" --csv kept.csv --junit kept.xml t.tests "${many[@]}" off_by_one.mic >/dev/null 2>err.txt)
[ $? = 1 ] || fail "a sheet over a file-size limit: status"
(ulimit -f 0; "$mic1test" --write 1 -o kept.D1 t.tests off_by_one.mic 2>>err.txt)
[ $? = 1 ] || fail "--write over a file-size limit: status"
[ "$sums" = "$(md5sum kept.csv kept.xml kept.D1)" ] || fail "a failed write did not leave the earlier sheet whole"
ls | grep -q '\.[A-Za-z0-9]\{6\}$' && fail "a failed write left its temporary file: $(ls)"
"$mic1test" --csv /dev/null t.tests correct.mic >/dev/null || fail "--csv /dev/null"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
