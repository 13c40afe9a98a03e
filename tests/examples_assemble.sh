#!/bin/bash
# SPDX-License-Identifier: MIT
# Assembling each example source gives exactly the committed program file.
# Arguments: the build folder (with mic1asm) and the repository.
set -euo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$2" && pwd)
asm="$build/mic1asm"
[ -x "$asm" ] || { echo "missing $asm"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Program file number and source, from the examples' list (its titles left
# out).
examples=$(grep -v '^#' "$repo/examples/list.txt" | sed -n 's/^\([0-9]*\) \([^ ]*\)\.mic .*/\1 \2/p')

status=0
cd "$repo/examples/src"
while read -r number name; do
    if ! "$asm" "$name.mic" -o "$work/MIC1.D$number"; then
        echo "$name.mic does not assemble"
        status=1
    elif ! cmp -s "$work/MIC1.D$number" "../MIC1.D$number"; then
        echo "$name.mic does not give ../MIC1.D$number:"
        diff "../MIC1.D$number" "$work/MIC1.D$number" | head -20 || true
        status=1
    fi
done <<< "$examples"

# Every source but the shared interpreter is one of the examples, and every
# committed program file has its source.
for source in *.mic; do
    name=${source%.mic}
    [ "$name" = interpreter ] && continue
    grep -qx "[0-9]* $name" <<< "$examples" || { echo "$source is not in the list"; status=1; }
done
for file in ../MIC1.D*; do
    number=${file#../MIC1.D}
    [[ $number =~ ^[0-9]+$ ]] || continue
    grep -q "^$number " <<< "$examples" || { echo "$file has no source in the list"; status=1; }
done
exit $status
