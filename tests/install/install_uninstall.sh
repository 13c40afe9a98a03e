#!/bin/bash
# SPDX-License-Identifier: MIT
# make install puts the programs, their manual pages, the licence and the
# examples under DESTDIR and PREFIX, and make uninstall takes exactly those
# away again, with the folders the install made once they are empty: files
# and folders of others, even beside ours, stay. Installed for real under PREFIX,
# mic1asm finds the installed interpreter for a source elsewhere.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
destdir=$work/stage
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$destdir$prefix/bin" "$destdir$prefix/share/man/man1"
echo mine >"$destdir$prefix/bin/other-tool"
echo mine >"$destdir$prefix/share/man/man1/other-tool.1"

make -s -C "$repo" install DESTDIR="$destdir" PREFIX="$prefix" >/dev/null || fail "make install failed"
expected=$( (
    printf '%s\n' bin/other-tool share/man/man1/other-tool.1 share/doc/mic1/copyright share/doc/mic1/changelog.gz
    for page in "$repo"/man/*.1; do
        name=$(basename "$page" .1)
        printf '%s\n' "bin/$name" "share/man/man1/$name.1.gz"
    done
    cd "$repo/examples" && for file in MIC1.D* src/*.mic; do echo "share/mic1/${file#src/}"; done
) | sort)
actual=$(cd "$destdir$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual"))"
# Nothing lands outside the prefix.
outside=$(cd "$destdir" && find . -type f ! -path ".$prefix/*")
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
"$destdir$prefix/bin/mic1run" --version >/dev/null || fail "the installed mic1run does not run"

# A file of one's own among the examples keeps their folder.
echo mine >"$destdir$prefix/share/mic1/mine.mic"
make -s -C "$repo" uninstall DESTDIR="$destdir" PREFIX="$prefix" >/dev/null || fail "make uninstall failed"
left=$(cd "$destdir$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$left" = "$(printf '%s\n' bin/other-tool share/man/man1/other-tool.1 share/mic1/mine.mic)" ] ||
    fail "after the first uninstall: $left"
rm "$destdir$prefix/share/mic1/mine.mic"
make -s -C "$repo" install DESTDIR="$destdir" PREFIX="$prefix" >/dev/null || fail "make install again failed"
make -s -C "$repo" uninstall DESTDIR="$destdir" PREFIX="$prefix" >/dev/null || fail "make uninstall again failed"
[ -e "$destdir$prefix/share/mic1" ] && fail "the examples' folder stayed"
[ -e "$destdir$prefix/share/doc" ] && fail "the folder of the licence stayed"
[ -d "$destdir$prefix/bin" ] || fail "the programs' folder, there before, was removed"
left=$(cd "$destdir$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$left" = "$(printf '%s\n' bin/other-tool share/man/man1/other-tool.1)" ] || fail "after uninstall: $left"

# Without DESTDIR, where the assembler looks for includes.
make -s -C "$repo" install PREFIX="$prefix" >/dev/null || fail "make install without DESTDIR failed"
mkdir "$work/mine"
printf '.include "interpreter.mic"\n.mac1\n        HALT\n' >"$work/mine/halt.mic"
(cd "$work/mine" && "$prefix/bin/mic1asm" halt.mic -o MIC1.D1 && "$prefix/bin/mic1run" 1) ||
    fail "a source of one's own does not assemble and run with the installed interpreter"
# The manual pages name the examples' folder under this prefix.
zgrep -q "^\.I $prefix/share/mic1/\$" "$prefix/share/man/man1/mic1run.1.gz" || fail "mic1run(1) does not name $prefix/share/mic1/"
make -s -C "$repo" uninstall PREFIX="$prefix" >/dev/null || fail "make uninstall without DESTDIR failed"
[ -e "$prefix" ] && fail "left after uninstall: $(find "$prefix")"

# Under umask 077 the install has the modes it has under 022: folders and
# programs open to all, the other files readable by all.
modes() { (cd "$1" && find . -printf '%M %p\n' | LC_ALL=C sort -k 2); }
for mask in 022 077; do
    (umask $mask && make -s -C "$repo" install DESTDIR="$work/umask$mask" PREFIX=/opt/mic1 >/dev/null) ||
        fail "make install under umask $mask failed"
done
[ "$(modes "$work/umask077")" = "$(modes "$work/umask022")" ] || fail "the modes under umask 077 differ:
$(diff <(modes "$work/umask022") <(modes "$work/umask077"))"
grep -q '^drwxr-xr-x ./opt/mic1/share/mic1$' <<< "$(modes "$work/umask077")" || fail "the examples' folder under umask 077: $(modes "$work/umask077" | grep share/mic1$)"
for mask in 022 077; do
    make -s -C "$repo" uninstall DESTDIR="$work/umask$mask" PREFIX=/opt/mic1 >/dev/null || fail "make uninstall after umask $mask failed"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install and uninstall: all checks passed"
