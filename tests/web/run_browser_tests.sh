#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the browser tests on SITE (build-web/, from make web); skips (77) when
# the page, Node's packages or Chromium are missing, or with
# MIC1_REQUIRE_ALL=1 (make test) fails.
# Arguments: SITE BUILD SOURCE [TEST], TEST a script here (page_test.js).
site=$1
test=${4:-page_test.js}
here=$(dirname "$0")
skip() {
    if [ "${MIC1_REQUIRE_ALL:-}" = 1 ]; then
        echo "FAIL: $1"
        exit 1
    fi
    echo "skipped: $1"
    exit 77
}
for need in "$site/index.html" "$site/mic1.wasm" "$here/node_modules/puppeteer-core"; do
    [ -e "$need" ] || skip "$need is missing (make web, and npm ci in tests/web)"
done
if [ "$test" = firefox_test.js ]; then
    command -v firefox-esr >/dev/null || skip "no firefox-esr (sh scripts/setup.sh browser)"
else
    command -v chromium >/dev/null || skip "no chromium (sh scripts/setup.sh browser)"
fi
command -v node >/dev/null || skip "no node (sh scripts/setup.sh browser)"
exec node "$here/$test" "$1" "$2" "$3"
