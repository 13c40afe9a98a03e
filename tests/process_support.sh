# SPDX-License-Identifier: MIT
# What the tests of mic1run as a process share. Source it with the build
# folder and the source folder as the script's arguments; it sets build,
# source and mic1run (absolute paths), work (a folder removed at exit) and
# failures (0).
#
#   fail TEXT...   prints "FAIL: TEXT" and counts it in failures
#   fresh          empties the run folder under work and prints its path
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
mic1run="$build/mic1run"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

fresh() {
    rm -rf "$work/run"
    mkdir "$work/run"
    echo "$work/run"
}
