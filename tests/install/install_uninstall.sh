#!/bin/bash
# make install puts the programs, their manual pages and the examples under
# DESTDIR and PREFIX, and make uninstall takes exactly those away again:
# files of others, even beside ours, stay.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
prefix=/opt/mic1-test
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$destdir$prefix/bin" "$destdir$prefix/share/man/man1"
echo mine >"$destdir$prefix/bin/other-tool"
echo mine >"$destdir$prefix/share/man/man1/other-tool.1"

make -s -C "$repo" install DESTDIR="$destdir" PREFIX="$prefix" >/dev/null || fail "make install failed"
expected=$( (
    printf '%s\n' bin/MIC1 bin/mic1asm bin/mic1run bin/other-tool
    printf 'share/man/man1/%s\n' MIC1.1.gz mic1asm.1.gz mic1run.1.gz other-tool.1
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
left=$(cd "$destdir$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$left" = "$(printf '%s\n' bin/other-tool share/man/man1/other-tool.1)" ] || fail "after uninstall: $left"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install and uninstall: all checks passed"
