#!/bin/bash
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
[ "$("$root/usr/bin/mic1run" --version)" = "mic1run (MIC1) $version" ] || fail "mic1run --version: $("$root/usr/bin/mic1run" --version)"
[ "$("$root/usr/bin/mic1asm" --version)" = "mic1asm (MIC1) $version" ] || fail "mic1asm --version: $("$root/usr/bin/mic1asm" --version)"

[ "$(field Package)" = mic1 ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture: $(field Architecture)"
grep -Eq '(^|, )libsdl2-2\.0-0( |,|$)' <<< "$(field Depends)" || fail "Depends lacks SDL2: $(field Depends)"
for name in Maintainer Description Section; do
    [ -n "$(field "$name")" ] || fail "no $name field"
done

# Exactly the programs, their pages, and the examples with their sources.
expected=$( (
    printf '%s\n' usr/bin/MIC1 usr/bin/mic1asm usr/bin/mic1run usr/bin/mic1test usr/bin/mic1diff
    printf 'usr/share/man/man1/%s.1.gz\n' MIC1 mic1asm mic1run mic1test mic1diff
    cd "$repo/examples" && for file in MIC1.D* src/*.mic; do echo "usr/share/mic1/${file#src/}"; done
) | sort)
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual"))"
for page in "$root"/usr/share/man/man1/*.gz; do
    warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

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
