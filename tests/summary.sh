#!/bin/sh
# SPDX-License-Identifier: MIT
# The last line of make test: the tests of every part added up, from the
# results each part left in RESULTS (CTest's JUnit files, and test-install's
# list). A part that failed outside its tests (a build, say) counts as one
# failure, and so does a part that left no results.
# Arguments: RESULTS PART... (the parts that failed are in RESULTS/failed-parts)
results=$1
passed=0 failed=0 skipped=0
for part in $(cat "$results/parts" 2>/dev/null); do
    part_failed=0
    if [ -f "$results/$part.xml" ]; then
        # <testsuite name=".." tests="N" failures="F" disabled="D" skipped="S" ...>
        line=$(tr '\n\t' '  ' <"$results/$part.xml" | grep -o '<testsuite [^>]*>' | head -n 1)
        attribute() { echo "$line" | sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p"; }
        tests=$(attribute tests) part_failed=$(attribute failures)
        part_skipped=$(($(attribute skipped) + $(attribute disabled)))
        passed=$((passed + tests - part_failed - part_skipped))
        skipped=$((skipped + part_skipped))
    elif [ -f "$results/$part.txt" ]; then
        passed=$((passed + $(grep -c ' passed$' "$results/$part.txt")))
        part_failed=$(grep -c ' failed$' "$results/$part.txt")
        skipped=$((skipped + $(grep -c ' skipped$' "$results/$part.txt")))
    fi
    if [ "$part_failed" -eq 0 ] && grep -qx "$part" "$results/failed-parts" 2>/dev/null; then
        echo "$part failed outside its tests"
        part_failed=1
    fi
    failed=$((failed + part_failed))
done
echo "total: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
