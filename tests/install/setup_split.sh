#!/bin/bash
# SPDX-License-Identifier: MIT
# What each make target would install, from its commands as make -n prints
# them: the packages its scripts/setup.sh calls name are exactly those of
# its line below. install and uninstall install nothing (they only check),
# never call apt-get, and uninstall builds nothing.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
unset MAKEFLAGS MAKELEVEL MFLAGS MIC1_SKIP_SETUP
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

build="cmake g++ libsdl2-dev make pkg-config"
web="cmake emscripten make node-acorn nodejs npm"
browser="chromium firefox-esr nodejs npm"
expected_packages=(
    "build|$build"
    "run|$build"
    "install|"
    "uninstall|"
    "deb|$build dpkg-dev"
    "web|$web"
    "web-run|$web nodejs"
    "fuzz|clang cmake g++ libclang-rt-14-dev make"
    "bench|$build $web $browser libbenchmark-dev xvfb xdotool"
    "test|$build $web $browser dpkg-dev libgtest-dev xvfb xdotool x11-apps imagemagick python3 time groff-base lintian strace debhelper"
)

for entry in "${expected_packages[@]}"; do
    target=${entry%%|*}
    expected=$(printf '%s\n' ${entry#*|} | sort -u)
    commands=$(make -n -C "$repo" "$target" 2>&1) || { fail "make -n $target: $commands"; continue; }
    # The targets each installing call of scripts/setup.sh names.
    setup_targets=$(grep -oE 'sh scripts/setup\.sh( [a-z][a-z-]*)+' <<< "$commands" | sed 's|^sh scripts/setup\.sh||')
    actual=""
    [ -n "$setup_targets" ] && actual=$(sh "$repo/scripts/setup.sh" --list $setup_targets)
    [ "$actual" = "$expected" ] || fail "make $target would install:
$(diff <(echo "$expected") <(echo "$actual"))"
    grep -q 'apt-get' <<< "$commands" && fail "make $target calls apt-get itself"
done

for target in install uninstall; do
    commands=$(make -n -C "$repo" "$target" 2>&1)
    grep -qE 'scripts/setup\.sh [a-z]' <<< "$commands" && fail "make $target runs the set-up: $(grep setup <<< "$commands")"
done
grep -q 'setup\.sh --check build' <<< "$(make -n -C "$repo" install)" || fail "make install does not check for the build's packages"
grep -qE 'cmake (--build|-S)' <<< "$(make -n -C "$repo" uninstall)" && fail "make uninstall builds"
# Each set-up target's packages are packages of this distribution.
for target in build test web web-run browser deb bench fuzz; do
    for package in $(sh "$repo/scripts/setup.sh" --list "$target"); do
        dpkg-query -W "$package" >/dev/null 2>&1 || apt-cache show "$package" >/dev/null 2>&1 ||
            fail "setup.sh $target names $package, which is no package here"
    done
done

# make build (and so make run) configures where GoogleTest is missing, and
# leaves the tests out; asked for outright, they still need it.
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
configure=$(make -n -C "$repo" build | grep -m 1 -E '^cmake -S \. -B build( |$)')
flags=$(sed -E 's/^cmake -S \. -B build//; s/>[^ ]*//' <<< "$configure")
# shellcheck disable=SC2086
if cmake -S "$repo" -B "$work/build" $flags -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/log" 2>&1; then
    [ -e "$work/build/tests" ] && fail "make build without GoogleTest configured the tests"
else
    fail "make build needs GoogleTest: $(grep -m 3 -i error "$work/log")"
fi
cmake -S "$repo" -B "$work/tests" -DMIC1_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/log" 2>&1 &&
    fail "-DMIC1_TESTS=ON configured without GoogleTest"

# Not root and no sudo, as on a fresh Debian: it says so and names the
# packages, rather than failing on a missing command.
mkdir "$work/bin"
for tool in sh grep sort; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\ntouch "%s/apt-get-ran"\n' "$work" >"$work/bin/apt-get"
chmod +x "$work/bin/id" "$work/bin/dpkg-query" "$work/bin/apt-get"
message=$(PATH=$work/bin sh "$repo/scripts/setup.sh" build 2>&1) && fail "setup.sh without root nor sudo passed"
grep -q 'as root, apt-get install .*libsdl2-dev' <<< "$message" || fail "setup.sh without root nor sudo says: $message"
[ -e "$work/apt-get-ran" ] && fail "setup.sh without root nor sudo ran apt-get"

# One package apt cannot get: the others are installed one at a time, and
# the set-up fails naming it.
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "\$*" >>"$work/apt-get.log"
case " \$* " in *" libsdl2-dev "*) exit 100 ;; esac
EOF
message=$(PATH=$work/bin sh "$repo/scripts/setup.sh" build 2>&1) && fail "setup.sh passed though a package failed"
grep -q 'could not install: libsdl2-dev$' <<< "$message" || fail "setup.sh with a package that fails says: $message"
for package in cmake g++ make pkg-config; do
    grep -qx "install -y -qq --no-install-recommends $package" "$work/apt-get.log" ||
        fail "$package was not installed on its own: $(cat "$work/apt-get.log")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "set-up per target: all checks passed"
