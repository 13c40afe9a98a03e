#!/bin/bash
# SPDX-License-Identifier: MIT
# make deb in two clones of the same commit, in folders of different names
# and depths, the second under umask 077 and another time zone, gives the
# same package byte for byte, with the time of the last commit on its files.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
commit=$(git -C "$repo" rev-parse HEAD) || { echo "FAIL: $repo is not a git checkout" >&2; exit 1; }
unset SOURCE_DATE_EPOCH

debs=()
for clone in "$work/a" "$work/somewhere/else/the-second-clone"; do
    mask=022 zone=UTC
    [ "$clone" = "$work/a" ] || mask=077 zone=Pacific/Kiritimati
    (umask $mask && git clone -q "$repo" "$clone" && git -C "$clone" checkout -q "$commit") ||
        { echo "FAIL: cannot clone $repo" >&2; exit 1; }
    (umask $mask && TZ=$zone make --no-print-directory -s -C "$clone" deb) >"$work/build.log" 2>&1 || {
        cat "$work/build.log" >&2
        echo "FAIL: make deb in $clone (umask $mask)" >&2
        exit 1
    }
    debs+=("$(ls "$clone"/build-deb/mic1_*.deb)")
done

if ! cmp "${debs[0]}" "${debs[1]}"; then
    for i in 0 1; do
        mkdir "$work/x$i" && dpkg-deb -R "${debs[$i]}" "$work/x$i"
    done
    diff -r "$work/x0" "$work/x1" >&2
    echo "FAIL: the two clones' packages differ" >&2
    exit 1
fi
# The files' time is the commit's, not the build's.
stamp=$(date -u -d "@$(git -C "$repo" log -1 --format=%ct "$commit")" '+%Y-%m-%d %H:%M')
others=$(TZ=UTC dpkg-deb -c "${debs[0]}" | grep -vF " $stamp ")
[ -z "$others" ] || { echo "FAIL: files not dated $stamp: $others" >&2; exit 1; }
echo "reproducible package $(basename "${debs[0]}"): all checks passed"
