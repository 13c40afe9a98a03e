#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package: BUILD/mic1_VERSION_ARCH.deb, of the files that
# installing under /usr gives, compiled with the distribution's flags.
# Two checkouts of the same commit, wherever they are, give the same bytes:
# the time in the package is SOURCE_DATE_EPOCH (the last commit's when it is
# not set), the flags map the checkout's folder away, and the files go in
# sorted, owned by root, with fixed modes.
# Argument: the build folder (build-deb).
set -e
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build=$1
jobs=${JOBS:-$(nproc)}

version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct 2>/dev/null) ||
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
fi
export SOURCE_DATE_EPOCH

# Fortify, the stack protector, read-only relocations bound at start, and
# -ffile-prefix-map for this folder. CMake has no CPPFLAGS of its own.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DMIC1_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$jobs"
build=$(cd "$build" && pwd)

# The files as installed under /usr, stripped as Debian strips them.
root="$build/debian/mic1"
rm -rf "$build/debian"
DESTDIR="$root" cmake --install "$build" >/dev/null
binaries=$(find "$root/usr/bin" -type f | LC_ALL=C sort)
# shellcheck disable=SC2086
strip --remove-section=.comment --remove-section=.note --strip-unneeded $binaries
chmod -R u=rwX,go=rX "$root"
mkdir "$root/DEBIAN"

# What the programs link, as dpkg-shlibdeps finds it from the installed
# packages; it reads the package's name from a debian/control and knows
# the package's root by its DEBIAN folder.
printf 'Source: mic1\n\nPackage: mic1\nArchitecture: any\n' >"$build/debian/control"
# shellcheck disable=SC2086
depends=$(cd "$build" && dpkg-shlibdeps -O $binaries | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "build_deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }

# Installed-Size counts each file's KiB, rounded up, as dpkg does.
size=$(find "$root" -type f -printf '%s\n' | awk '{ kib += int(($1 + 1023) / 1024) } END { print kib + 0 }')
sed -e "s|@VERSION@|$version|" -e "s|@ARCHITECTURE@|$(dpkg --print-architecture)|" \
    -e "s|@INSTALLED_SIZE@|$size|" -e "s|@DEPENDS@|$depends|" packaging/control.in >"$root/DEBIAN/control"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb="$build/mic1_${version}_$(dpkg --print-architecture).deb"
rm -f "$build"/mic1_*.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
