#!/bin/sh
# Installs the Debian packages that the build and the tests need, when any
# of them is missing.
set -e
packages="g++ cmake make pkg-config libsdl2-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool x11-apps imagemagick python3 time emscripten node-acorn chromium dpkg-dev file groff-base"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
# npm comes with NodeSource's nodejs, and on its own with Debian's.
command -v npm >/dev/null || missing="$missing npm"
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
