#!/bin/sh
# Runs the browser tests on SITE (build-web/, from make web); skips (77) when
# the page, Node's packages or Chromium are missing.
# Arguments: SITE BUILD SOURCE [TEST], TEST a script here (page_test.js).
site=$1
test=${4:-page_test.js}
here=$(dirname "$0")
for need in "$site/index.html" "$site/mic1.wasm" "$here/node_modules/puppeteer-core"; do
    if [ ! -e "$need" ]; then
        echo "skipped: $need is missing (make web, and npm ci in tests/web)"
        exit 77
    fi
done
if ! command -v chromium >/dev/null; then
    echo "skipped: no chromium"
    exit 77
fi
exec node "$here/$test" "$1" "$2" "$3"
