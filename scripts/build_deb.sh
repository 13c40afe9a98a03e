#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package: BUILD/mic1_VERSION_ARCH.deb, of the files that
# installing under /usr gives, compiled with the distribution's flags.
# Two checkouts of the same commit, wherever they are, give the same bytes:
# the time in the package is SOURCE_DATE_EPOCH (the last commit's when it is
# not set), the flags map the checkout's folder away, and the files go in
# sorted, owned by root, with fixed modes, whatever the umask. The control
# fields are those of debian/control, as the source package's build
# (dpkg-buildpackage) gives them.
# Argument: the build folder (build-deb).
set -e
umask 022
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build=$1
jobs=${JOBS:-$(nproc)}

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct 2>/dev/null) ||
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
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
mkdir "$root/DEBIAN"
chmod -R u=rwX,go=rX "$root"

# What the programs link, as dpkg-shlibdeps finds it from the installed
# packages (it knows the package's root by its DEBIAN folder), and the
# control file from debian/control and debian/changelog, as dh makes them.
# Both run from the top of the source; what they write besides goes to the
# build folder.
# shellcheck disable=SC2086
echo "misc:Depends=" >"$build/substvars"
dpkg-shlibdeps -T"$build/substvars" $binaries
grep -q '^shlibs:Depends=.' "$build/substvars" || { echo "build_deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }
dpkg-gencontrol -pmic1 -P"$root" -T"$build/substvars" -f"$build/files"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb="$build/mic1_${version}_$(dpkg --print-architecture).deb"
rm -f "$build"/mic1_*.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
