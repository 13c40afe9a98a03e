#!/bin/bash
# SPDX-License-Identifier: MIT
# The source package, as a distribution builds it: dpkg-buildpackage in a
# clone makes the .dsc, the source tarball, the package and its debug
# symbols, running the tests that need no display; lintian finds no error
# and no warning in the .changes; and the package holds the same files,
# modes and control fields as make deb's.
# Argument: the folder make deb built in.
set -uo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

git clone -q "$repo" "$work/src/mic1" && git -C "$work/src/mic1" checkout -q "$(git -C "$repo" rev-parse HEAD)" ||
    { echo "FAIL: cannot clone $repo" >&2; exit 1; }
version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
architecture=$(dpkg --print-architecture)
if ! (cd "$work/src/mic1" && DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc) >"$work/build.log" 2>&1; then
    tail -n 60 "$work/build.log" >&2
    echo "FAIL: dpkg-buildpackage -us -uc" >&2
    exit 1
fi
grep -E '^[0-9]+% tests passed' "$work/build.log" || fail "the build ran no tests"
for file in "mic1_$version.dsc" "mic1_$version.tar.xz" "mic1_${version}_$architecture.deb" \
    "mic1-dbgsym_${version}_$architecture.deb" "mic1_${version}_$architecture.changes"; do
    [ -f "$work/src/$file" ] || fail "no $file"
done

report=$(lintian --pedantic "$work/src/mic1_${version}_$architecture.changes" 2>&1 | grep -v '^running with root privileges')
[ -n "$report" ] && echo "lintian: $report"
grep -q '^[EW]: ' <<< "$report" && fail "lintian finds errors or warnings in the .changes"

# Each file's mode, owner and path, and the control fields but the size
# of the .deb itself and its installed size, which the debug links change.
contents() { dpkg-deb -c "$1" | awk '{ print $1, $2, $6 }'; }
made=$(ls "$build"/mic1_*.deb)
diff <(contents "$made") <(contents "$work/src/mic1_${version}_$architecture.deb") >"$work/diff" ||
    fail "the two packages' files differ:
$(cat "$work/diff")"
theirs="$work/src/mic1_${version}_$architecture.deb"
fields() { dpkg-deb -f "$1" | grep -v '^Installed-Size:'; }
diff <(fields "$made") <(fields "$theirs") >"$work/diff" ||
    fail "the two packages' control fields differ:
$(cat "$work/diff")"
# The distribution's programs carry links to their debug symbols (dh_strip,
# dh_dwz), some hundred bytes each: its Installed-Size, in KiB rounded up
# per file, may be one more per program, and no other.
ours_size=$(dpkg-deb -f "$made" Installed-Size)
their_size=$(dpkg-deb -f "$theirs" Installed-Size)
programs=$(dpkg-deb -c "$made" | awk '$1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\//' | wc -l)
[ "$their_size" -ge "$ours_size" ] && [ "$their_size" -le $((ours_size + programs)) ] ||
    fail "Installed-Size: $ours_size in make deb's, $their_size in the source package's ($programs programs)"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "source package mic1_$version: all checks passed"
