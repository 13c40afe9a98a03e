#!/bin/sh
# SPDX-License-Identifier: MIT
# The end of make test: the tests of every part added up, from the results
# each part left in RESULTS (CTest's JUnit files, and test-install's list),
# then what failed, one a line: "PART: TEST" for each failed test, and each
# set-up step that failed. A part that failed outside its tests (a build,
# say) counts as one failure, and so do a part that left no results and a
# failed set-up step. Nothing else is printed, so that the summary ends the
# run's output.
# Argument: RESULTS (the parts in RESULTS/parts, those that failed in
# RESULTS/failed-parts, the set-up steps that failed in RESULTS/failed-steps)
results=$1
passed=0 failed=0 skipped=0
names=$(mktemp)
trap 'rm -f "$names"' EXIT
unescape() { sed 's/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'; }
for part in $(cat "$results/parts" 2>/dev/null); do
    part_failed=0
    if [ -f "$results/$part.xml" ]; then
        flat=$(tr '\n\t' '  ' <"$results/$part.xml")
        # <testsuite name=".." tests="N" failures="F" disabled="D" skipped="S" ...>
        line=$(echo "$flat" | grep -o '<testsuite [^>]*>' | head -n 1)
        attribute() { echo "$line" | sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p"; }
        tests=$(attribute tests) part_failed=$(attribute failures)
        part_skipped=$(($(attribute skipped) + $(attribute disabled)))
        passed=$((passed + tests - part_failed - part_skipped))
        skipped=$((skipped + part_skipped))
        # <testcase name="NAME" classname=".." time=".." status="fail">
        echo "$flat" | grep -o '<testcase name="[^"]*"[^>]* status="fail"' |
            sed "s/^<testcase name=\"\([^\"]*\)\".*/$part: \1/" | unescape >>"$names"
    elif [ -f "$results/$part.txt" ]; then
        passed=$((passed + $(grep -c ' passed$' "$results/$part.txt")))
        part_failed=$(grep -c ' failed$' "$results/$part.txt")
        skipped=$((skipped + $(grep -c ' skipped$' "$results/$part.txt")))
        sed -n "s/^\(.*\) failed$/$part: \1/p" "$results/$part.txt" >>"$names"
    fi
    if [ "$part_failed" -eq 0 ] && grep -qx "$part" "$results/failed-parts" 2>/dev/null; then
        echo "$part: failed outside its tests" >>"$names"
        part_failed=1
    elif [ ! -f "$results/$part.xml" ] && [ ! -f "$results/$part.txt" ]; then
        echo "$part: left no results" >>"$names"
        part_failed=1
    fi
    failed=$((failed + part_failed))
done
for step in $(cat "$results/failed-steps" 2>/dev/null); do
    echo "$step: set-up step failed" >>"$names"
    failed=$((failed + 1))
done
echo "total: $passed passed, $failed failed, $skipped skipped"
cat "$names"
[ "$failed" -eq 0 ]
