#!/bin/sh
# Removes what installing the build folder puts under DESTDIR, and then the
# examples' folder if nothing else is left in it. Other files stay, even in
# the folders the install used.
# Arguments: the build folder (configured with the prefix), DESTDIR, PREFIX.
set -e
build=$1
destdir=$2
prefix=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# What the install gives, staged aside.
DESTDIR="$stage" cmake --install "$build" >/dev/null
(cd "$stage" && find . ! -type d) | while read -r file; do
    target="$destdir${file#.}"
    if [ -e "$target" ] || [ -L "$target" ]; then
        rm -f "$target"
        echo "Removed $target"
    fi
done
rmdir "$destdir$prefix/share/mic1" 2>/dev/null || true
