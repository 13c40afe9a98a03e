#!/bin/bash
# SPDX-License-Identifier: MIT
# make test in a clone, with a set-up step that fails (npm ci with no
# network and an empty cache) and a stand-in part with one failing test:
# the part still runs, and the run ends with the summary, each failed test
# and step on a line of its own, and make's own line. Then the page's and
# the browser tests' npm packages install with no network from npm's cache,
# and make web takes no flags from the environment (a distribution's would
# break it).
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset MAKEFLAGS MAKELEVEL MFLAGS
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
clone=$work/mic1
git clone -q "$repo" "$clone" && git -C "$clone" checkout -q "$(git -C "$repo" rev-parse HEAD)" ||
    { echo "FAIL: cannot clone $repo" >&2; exit 1; }

# No network for npm: a proxy that is not there, and no retries.
offline=(npm_config_proxy=http://127.0.0.1:9/ npm_config_https_proxy=http://127.0.0.1:9/ npm_config_noproxy=
    npm_config_fetch_retries=0 npm_config_update_notifier=false)
# The stand-in part, read by every make of the run (MAKEFILES).
cat >"$work/parts.mk" <<'MK'
test-stand-in:
	@echo "the stand-in part ran"
	@printf '%s\n' '<testsuite name="x" tests="2" failures="1" disabled="0" skipped="0">' \
	  '<testcase name="stand_in_passes" classname="x" time="0" status="run"/>' \
	  '<testcase name="stand_in &amp; fails" classname="x" time="0" status="fail"><failure message=""/></testcase>' \
	  '</testsuite>' >$(MIC1_RESULTS)/$@.xml
	@false
MK
env "${offline[@]}" npm_config_cache="$work/empty-cache" MAKEFILES="$work/parts.mk" \
    bash -c 'cd "$1" && shift && make "$@"' - "$clone" test TEST_SETUP=browser-test-deps TEST_PARTS=test-stand-in RESULTS="$work/results" \
    >"$work/out" 2>&1 && fail "make test passed with a failed set-up step and a failed test"
grep -qx 'the stand-in part ran' "$work/out" || fail "the part did not run after the failed step"
expected="total: 1 passed, 2 failed, 0 skipped
test-stand-in: stand_in & fails
browser-test-deps: set-up step failed"
ending=$(tail -n 4 "$work/out")
[ "$(head -n 3 <<< "$ending")" = "$expected" ] && [[ "$(tail -n 1 <<< "$ending")" == "make: *** ["*"test] Error 1" ]] ||
    fail "make test ends with:
$ending"

# The page's and the browser tests' packages from npm's cache, with no
# network: the cache filled first from the registry if it lacks them, as a
# first make test does.
for folder in web tests/web; do
    (cd "$clone/$folder" && npm ci --prefer-offline --no-audit --no-fund >/dev/null 2>&1 && rm -rf node_modules) ||
        fail "npm ci in $folder failed"
done
env "${offline[@]}" make -s -C "$clone" web-deps browser-test-deps MIC1_SKIP_SETUP=1 >"$work/out" 2>&1 ||
    fail "the npm packages do not install offline from npm's cache: $(tail -n 5 "$work/out")"
for package in web/node_modules/esbuild tests/web/node_modules/puppeteer-core; do
    [ -d "$clone/$package" ] || fail "no $package after the offline install"
done

# A distribution's flags in the environment are not the page's.
CFLAGS="-g -O2 -fstack-protector-strong" CXXFLAGS="-g -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2" \
    LDFLAGS="-Wl,-z,relro -Wl,-z,now" make -s -C "$clone" web MIC1_SKIP_SETUP=1 JOBS="${JOBS:-$(nproc)}" >"$work/out" 2>&1 ||
    fail "make web with the flags of a distribution: $(grep -m 3 -i error "$work/out")"
[ -s "$clone/build-web/mic1.wasm" ] || fail "make web made no build-web/mic1.wasm"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "make test's run: all checks passed"
