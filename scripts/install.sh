#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build folder under DESTDIR and PREFIX, and writes down in the
# build folder the folders that this made, so that make uninstall can take
# them away again once they are empty.
# The folders it makes are open to all whatever the umask, as under 022
# (CMake gives the files their modes itself).
# Arguments: the build folder (configured with the prefix), DESTDIR, PREFIX.
set -e
umask 022
build=$1
destdir=$2
prefix=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
# The folders of the install, and those above the prefix, that are not
# there yet.
{
    (cd "$stage$prefix" && find . -type d) | sed "s|^\.|$destdir$prefix|"
    folder=$destdir$prefix
    while [ "$folder" != / ] && [ "$folder" != . ]; do
        folder=$(dirname "$folder")
        echo "$folder"
    done
} | while read -r folder; do
    if [ ! -d "$folder" ]; then echo "$folder"; fi
done >"$stage.new-folders"
DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" --strip
cat "$stage.new-folders" >>"$build/made-folders"
rm -f "$stage.new-folders"
