#!/bin/bash
# SPDX-License-Identifier: MIT
# The source package of the last commit built as a distribution's builder
# builds it: a fresh Debian 12 chroot (debootstrap's buildd variant: the
# essential packages and build-essential), the apt sources of this machine,
# only the Build-Depends installed, dpkg-buildpackage -us -uc as a user
# other than root, and lintian on the .changes, with no error and no
# warning. Needs root, debootstrap and a reachable mirror, so make test
# does not run it: run it by hand (it takes some minutes).
# Argument: the folder for the chroot (build-chroot), made anew.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
root=$(realpath -m "${1:-$repo/build-chroot}")
[ "$(id -u)" -eq 0 ] || { echo "chroot_build: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "chroot_build: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }

# This machine's Debian sources, and the mirror in them.
sources=$(grep -l 'debian\.org\|^URIs:\|^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null | xargs grep -l 'debian' || true)
mirror=$(grep -ho 'https\?://[^ ]*/debian/\?\( \|$\)' $sources | grep -v security | head -n 1 | tr -d ' ')
mirror=${mirror:-http://deb.debian.org/debian}

unmount() { mountpoint -q "$root/proc" && umount "$root/proc" || true; }
trap unmount EXIT
unmount
rm -rf "$root"
echo "== debootstrap bookworm from $mirror"
debootstrap --variant=buildd bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root"/etc/apt/sources.list
for file in $sources; do
    cp "$file" "$root/etc/apt/${file#/etc/apt/}"
done
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq
before=$(in_root dpkg-query -W -f '${Package}\n' | sort)

# The last commit's files, as a clean clone has them.
mkdir -p "$root/build/mic1"
git -C "$repo" archive HEAD | tar -x -C "$root/build/mic1"
echo "== the Build-Depends"
in_root sh -c 'cd /build && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends ./mic1' >/dev/null
added=$(comm -13 <(echo "$before") <(in_root dpkg-query -W -f '${Package}\n' | sort))
echo "$(wc -l <<< "$added") packages added: $(tr '\n' ' ' <<< "$added")"

echo "== dpkg-buildpackage -us -uc, as the user builder"
in_root useradd --home-dir /build builder
in_root chown -R builder: /build
status=0
chroot --userspec=builder:builder "$root" env -i PATH=/usr/bin:/bin HOME=/build LANG=C.UTF-8 \
    DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" sh -c 'cd /build/mic1 && dpkg-buildpackage -us -uc' \
    >"$root/build/build.log" 2>&1 || status=$?
grep -E -A20 '^[0-9]+% tests passed' "$root/build/build.log" | grep -E '^[0-9]+% tests|^The following|^\s+[0-9]+ - ' || true
grep -E '^dpkg-(deb|genchanges|buildpackage): ' "$root/build/build.log" || true
[ "$status" -eq 0 ] || { tail -n 40 "$root/build/build.log" >&2; echo "FAIL: dpkg-buildpackage: status $status" >&2; exit 1; }
echo "== made"
(cd "$root/build" && ls -l ./*.dsc ./*.tar.* ./*.deb ./*.changes ./*.buildinfo)

echo "== lintian --pedantic on the .changes"
report=$(lintian --pedantic --show-overrides "$root"/build/mic1_*.changes 2>&1 | grep -v '^running with root privileges' || true)
echo "${report:-(nothing to report)}"
if grep -q '^[EW]: ' <<< "$report"; then
    echo "FAIL: lintian finds errors or warnings" >&2
    exit 1
fi
echo "chroot build of $(basename "$root"/build/mic1_*.dsc): all checks passed (the files are in $root/build/)"
