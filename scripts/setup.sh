#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages that make's targets need, those missing:
#   sh scripts/setup.sh TARGET...          installs them (apt-get)
#   sh scripts/setup.sh --list TARGET...   prints them, one a line
#   sh scripts/setup.sh --check TARGET...  says which are missing, status 1
# TARGET: build (also run, install, uninstall), test, web, web-run, browser,
# deb, bench, fuzz, or all.
set -e
mode=install
case $1 in --list | --check) mode=${1#--}; shift ;; esac

packages_of() {
    case $1 in
    build) echo g++ cmake make pkg-config libsdl2-dev ;;
    web) echo cmake make emscripten node-acorn nodejs npm ;;
    web-run) packages_of web; echo nodejs ;;
    browser) echo nodejs npm chromium firefox-esr ;;
    deb) packages_of build; echo dpkg-dev ;;
    test)
        packages_of build; packages_of web; packages_of browser; packages_of deb
        # The window's tests, the manual pages', the memory test's and the
        # package's checker, strace for a signal in the middle of a write,
        # and debhelper for the source package's build.
        echo libgtest-dev xvfb xdotool x11-apps imagemagick python3 time groff-base lintian strace debhelper ;;
    bench) packages_of build; packages_of web; packages_of browser; echo libbenchmark-dev xvfb xdotool ;;
    fuzz) echo g++ clang libclang-rt-14-dev cmake make ;;
    all) for target in build web-run test bench fuzz; do packages_of $target; done ;;
    *) echo "setup: no target $1 (build, test, web, web-run, browser, deb, bench, fuzz, all)" >&2; return 1 ;;
    esac
}

wanted=""
for target in "$@"; do
    list=$(packages_of "$target") || exit 1
    wanted="$wanted $list"
done
wanted=$(printf '%s\n' $wanted | sort -u)
if [ "$mode" = list ]; then
    printf '%s\n' $wanted
    exit 0
fi

missing=""
for p in $wanted; do
    # npm comes with NodeSource's nodejs, and on its own with Debian's.
    [ "$p" = npm ] && command -v npm >/dev/null && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$mode" = check ]; then
    echo "Missing packages:$missing (sh scripts/setup.sh $* installs them)" >&2
    exit 1
fi
# A fresh Debian may have no sudo: then only root can install.
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null; then
    sudo="sudo"
else
    echo "setup: installing needs root (and there is no sudo): as root, apt-get install$missing" >&2
    exit 1
fi
echo "Installing:$missing"
$sudo apt-get update -qq || echo "setup: apt-get update failed; installing from the lists there are" >&2
apt_install() { DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@"; }
# shellcheck disable=SC2086
apt_install $missing && exit 0
# One package apt cannot get stops them all: the others, one at a time,
# so that what does not need it still works.
failed=""
for p in $missing; do
    apt_install "$p" || failed="$failed $p"
done
[ -z "$failed" ] && exit 0
echo "setup: could not install:$failed" >&2
exit 1
