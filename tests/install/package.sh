#!/bin/bash
# SPDX-License-Identifier: MIT
# The Debian package that make deb built: its name and control fields, its
# files, and the three programs run from the package unpacked into a
# temporary root.
# Argument: the folder make deb built in.
set -uo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

architecture=$(dpkg --print-architecture)
packages=("$build"/mic1_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { echo "FAIL: not one mic1_*.deb in $build" >&2; exit 1; }
deb=${packages[0]}
field() { dpkg-deb -f "$deb" "$1"; }

# The version that --version gives is the package's, and names the file.
dpkg-deb -x "$deb" "$root"
version=$(field Version)
[ "$(basename "$deb")" = "mic1_${version}_${architecture}.deb" ] || fail "file name $(basename "$deb") for version $version"
for program in "$root"/usr/bin/*; do
    name=$(basename "$program")
    expected="$name (MIC1) $version"
    [ "$name" = MIC1 ] && expected="MIC1 $version"
    [ "$("$program" --version)" = "$expected" ] || fail "$name --version: $("$program" --version)"
done
[ "$version" = "$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)" ] || fail "version $version is not the changelog's"

[ "$(field Package)" = mic1 ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
grep -Eq '(^|, )libsdl2-2\.0-0( |,|$)' <<< "$(field Depends)" || fail "Depends lacks SDL2: $(field Depends)"
for name in Maintainer Description Section; do
    [ -n "$(field "$name")" ] || fail "no $name field"
done

# Exactly the programs, a page for each, the licence and the changes, and
# the examples with their sources.
expected=$( (
    for page in "$repo"/man/*.1; do
        name=$(basename "$page" .1)
        printf '%s\n' "usr/bin/$name" "usr/share/man/man1/$name.1.gz"
    done
    printf 'usr/share/doc/mic1/%s\n' copyright changelog.gz
    cd "$repo/examples" && for file in MIC1.D* src/*.mic; do echo "usr/share/mic1/${file#src/}"; done
) | sort)
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual"))"
for page in "$root"/usr/share/man/man1/*.gz; do
    warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

zcat "$root/usr/share/doc/mic1/changelog.gz" | cmp -s - "$repo/debian/changelog" || fail "changelog.gz is not debian/changelog"
# The pages name the installed examples' folder.
zgrep -q '^\.I /usr/share/mic1/$' "$root/usr/share/man/man1/mic1run.1.gz" || fail "mic1run(1) does not name /usr/share/mic1/"

# What a distribution's checker says: no error and no warning (notes are
# shown). Root makes it say so once more.
if command -v lintian >/dev/null; then
    report=$(lintian --info --display-info --pedantic "$deb" 2>&1 | grep -v '^running with root privileges')
    [ -n "$report" ] && echo "lintian: $report"
    if grep -q '^[EW]: ' <<< "$report"; then fail "lintian finds errors or warnings"; fi
elif [ "${MIC1_REQUIRE_ALL:-}" = 1 ]; then
    fail "lintian is not installed"
else
    echo "lintian is not installed: not run"
fi

# The programs run from there: each example assembles from its installed
# source to its installed file, and runs to its end.
work="$root/work"
mkdir "$work"
share="$root/usr/share/mic1"
for file in "$repo"/examples/MIC1.D*; do
    number=${file##*MIC1.D}
    cp "$share/MIC1.D$number" "$work/"
    (cd "$work" && "$root/usr/bin/mic1run" "$number" --max-cycles 10000000 >/dev/null 2>&1) ||
        fail "mic1run $number: status $?"
    grep -q '^At the end we have:$' "$work/MIC1.L$number" || fail "mic1run $number: no end dump"
done
if ! (cd "$share" && "$root/usr/bin/mic1asm" squares.mic -o "$work/squares.D" 2>&1); then
    fail "mic1asm squares.mic failed"
elif ! cmp -s "$work/squares.D" "$share/MIC1.D1"; then
    fail "squares.mic does not give MIC1.D1"
fi
# MIC1 without a display: it starts, finds its libraries, and says why it
# cannot open the window.
output=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$root/usr/bin/MIC1" 1 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] && [[ "$output" == "Graphics error: "* ]] || fail "MIC1 1 without a display: status $status, '$output'"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package $(basename "$deb"): all checks passed"
