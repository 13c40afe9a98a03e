#!/bin/sh
# SPDX-License-Identifier: MIT
# Removes what installing the build folder puts under DESTDIR and PREFIX,
# then the folders that make install made there once they are empty. Other
# files stay, even in the folders the install used. Builds nothing: the
# build folder is the one make install built.
# Arguments: the build folder, DESTDIR, PREFIX.
set -e
build=$1
destdir=$2
prefix=$3
if [ ! -f "$build/cmake_install.cmake" ]; then
    echo "uninstall: $build/ is missing; it is what make install built and installed from" >&2
    exit 1
fi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# What the install gives, staged aside.
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$stage" && find . ! -type d) | while read -r file; do
    target="$destdir${file#.}"
    if [ -e "$target" ] || [ -L "$target" ]; then
        rm -f "$target"
        echo "Removed $target"
    fi
done
# The examples' folder is ours wherever it came from; the others only when
# make install made them. Deepest first, and only the empty ones.
echo "$destdir$prefix/share/mic1" >>"$build/made-folders"
sort -ru "$build/made-folders" | while read -r folder; do
    if [ -d "$folder" ] && rmdir "$folder" 2>/dev/null; then
        echo "Removed $folder/"
    fi
done
sort -u "$build/made-folders" | while read -r folder; do
    if [ -d "$folder" ]; then echo "$folder"; fi
done >"$stage/left"
cp "$stage/left" "$build/made-folders"
