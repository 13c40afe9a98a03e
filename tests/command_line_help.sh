#!/bin/bash
# SPDX-License-Identifier: MIT
# Each program's --help and --version: status 0, the text on standard
# output, nothing on standard error; --help names every option that the
# program's manual page lists under OPTIONS. MIC1 answers them without a
# display, and any other command line of MIC1 keeps the run's messages.
# Arguments: the build folder and the source folder.
source "$2/tests/process_support.sh"
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version 2>/dev/null ||
    sed -n '1s/.*(\([^)]*\)).*/\1/p' "$source/debian/changelog")

# answers NAME PROGRAM ARGUMENT... : runs it without a display.
answers() {
    local name=$1
    shift
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$@" >"$work/out" 2>"$work/err")
    status=$?
    [ "$status" = 0 ] || fail "$name: status $status"
    [ -s "$work/out" ] || fail "$name: nothing on standard output"
    [ -s "$work/err" ] && fail "$name: standard error '$(head -c 200 "$work/err")'"
}

programs=()
for page in "$source"/man/*.1; do
    name=$(basename "$page" .1)
    [ "$name" = MIC1 ] && [ "${MIC1_WINDOW:-ON}" = OFF ] && continue
    programs+=("$name")
done
for name in "${programs[@]}"; do
    program="$build/$name"
    [ -x "$program" ] || { fail "$name is not built in $build"; continue; }
    expected="$name (MIC1) $version"
    [ "$name" = MIC1 ] && expected="MIC1 $version"
    answers "$name --version" "$program" --version
    [ "$(cat "$work/out")" = "$expected" ] || fail "$name --version: '$(cat "$work/out")', expected '$expected'"
    answers "$name -h" "$program" -h
    cp "$work/out" "$work/short"
    answers "$name --help" "$program" --help
    cmp -s "$work/out" "$work/short" || fail "$name: -h and --help differ"
    grep -q "^Usage: $name " "$work/out" || fail "$name --help: no 'Usage: $name' line"
    # The options the page lists: those on the first line of each entry in
    # OPTIONS, as the page's source writes them (\-\-list).
    options=$(awk '/^\.SH/ { in_options = ($2 == "OPTIONS") } in_options && after_tp { print } { after_tp = /^\.TP/ }' \
        "$source/man/$name.1" | grep -oE '(\\-)+[A-Za-z]([A-Za-z]|\\-)*' | sed 's/\\//g' | sort -u)
    for option in $options; do
        grep -qE -- "(^|[^A-Za-z-])$option([^A-Za-z-]|$)" "$work/out" || fail "$name --help does not name $option"
    done
done

# MIC1's other command lines are the run's, with its messages.
if [ "${MIC1_WINDOW:-ON}" != OFF ]; then
    usage=$'You must have 1 command line argument.  Syntax:\nMIC1 n\nwhere n is the number of your data file MIC1.Dn.\nFor example, MIC1 32 would use data file MIC1.D32.\n'
    for case in "--help x|$usage" "-h -h|$usage" "--helpx|Unable to extract number of data file from --helpx"$'\n' \
        "-H|Unable to extract number of data file from -H"$'\n' "--version=1|Unable to extract number of data file from --version=1"$'\n'; do
        arguments=${case%%|*}
        # shellcheck disable=SC2086
        (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$build/MIC1" $arguments >"$work/out" 2>"$work/err")
        status=$?
        [ "$status" = 1 ] || fail "MIC1 $arguments: status $status"
        [ "$(cat "$work/err")" = "${case#*|}" ] || [ "$(cat "$work/err")"$'\n' = "${case#*|}" ] ||
            fail "MIC1 $arguments: standard error '$(cat "$work/err")'"
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "help and version: all checks passed"
