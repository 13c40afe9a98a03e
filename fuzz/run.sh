#!/bin/sh
# SPDX-License-Identifier: MIT
# Fuzzes the program file reader, whole runs, the assembler, the listing,
# the log comparison and the test file with its sheets, side by side.
#   sh fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
# BUILD_DIR was configured with CXX=clang++ -DMIC1_FUZZ=ON. Each target runs
# FUZZ_WORKERS processes (default 3) for SECONDS_PER_TARGET (default 600);
# FUZZ_TARGETS picks some of them (default "reader run asm list compare
# sheets").
# The growing corpora and whatever crashes are found stay in
# BUILD_DIR/fuzz-work/<target>/; the status is 1 when anything was found.
# Keep a crash by copying it into fuzz/regressions/<target>/ once it is fixed.
set -u
build=${1:?usage: sh fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]}
seconds=${2:-600}
workers=${FUZZ_WORKERS:-3}
targets=${FUZZ_TARGETS:-reader run asm list compare sheets}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work="$build/fuzz-work"

for target in $targets; do
    if [ ! -x "$build/fuzz/${target}_fuzz" ]; then
        echo "missing $build/fuzz/${target}_fuzz: configure with CXX=clang++ -DMIC1_FUZZ=ON and build" >&2
        exit 1
    fi
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts" "$work/$target/seeds"
done

# The examples seed them all: as files, as whole runs stepped and run
# through, as listings, and their sources as sources (the interpreter as
# the included file 1).
for example in "$source_dir"/examples/MIC1.D*; do
    [ -f "$example" ] || continue
    name=$(basename "$example")
    for target in reader list; do
        [ -d "$work/$target/seeds" ] && cp "$example" "$work/$target/seeds/$name"
    done
    if [ -d "$work/run/seeds" ]; then
        { cat "$example"; printf '\n%%%%\n2|2|6|6|4|3'; } >"$work/run/seeds/$name.steps"
        { cat "$example"; printf '\n%%%%\n4|5|3'; } >"$work/run/seeds/$name.restart"
    fi
done
if [ -d "$work/asm/seeds" ]; then
    for source in "$source_dir"/examples/src/*.mic; do
        { sed 's/^\.include "interpreter\.mic"/.include "1"/' "$source"; printf '\n%%%%\n';
          cat "$source_dir/examples/src/interpreter.mic"; } >"$work/asm/seeds/$(basename "$source")"
    done
fi

# The logs compared: the fixtures, each with itself, with a value changed,
# cut short and cut by a cycle cap. The test files: mic1test's, with hand-ins and messages.
if [ -d "$work/compare/seeds" ]; then
    for log in "$source_dir"/tests/fixtures/*.log; do
        name=$(basename "$log")
        cp "$log" "$work/compare/seeds/$name"
        { cat "$log"; printf '\n%%%%\n'; sed '0,/ = 0$/s// = 1/' "$log"; } >"$work/compare/seeds/$name.changed"
        { cat "$log"; printf '\n%%%%\n'; head -c 600 "$log"; } >"$work/compare/seeds/$name.cut"
        { cat "$log"; printf '\n%%%%\n'; sed -n '1,/^Subcycle 1: Fetch microinstruction 2$/p' "$log" | sed '$d';
          echo 'Run stopped after 2 cycles (--max-cycles)'; } >"$work/compare/seeds/$name.cap"
    done
fi
if [ -d "$work/sheets/seeds" ]; then
    for tests in "$source_dir"/tests/fixtures/handins/*.tests; do
        { cat "$tests"; printf '\n%%%%\nalice.mic\n=bob.mic\n\n%%%%\n\nword 22 is -7, not 60\n-3\n'; } \
            >"$work/sheets/seeds/$(basename "$tests")"
    done
fi

max_len() {
    case $1 in
        reader | compare) echo 16384 ;;
        *) echo 8192 ;;
    esac
}

fuzz_one() {
    target=$1
    dictionary=""
    [ -f "$source_dir/fuzz/$target.dict" ] && dictionary="-dict=$source_dir/fuzz/$target.dict"
    seed_dirs=""
    for dir in "$source_dir/fuzz/corpus/$target" "$source_dir/fuzz/regressions/$target" "$work/$target/seeds"; do
        [ -d "$dir" ] && seed_dirs="$seed_dirs $dir"
    done
    # shellcheck disable=SC2086 # the folders hold no blanks; the dictionary may be none
    "$build/fuzz/${target}_fuzz" "$work/$target/corpus" $seed_dirs $dictionary \
        -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 -rss_limit_mb=2048 \
        -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$work/$target/artifacts/" >"$work/$target/fuzz.log" 2>&1
}

echo "fuzzing $targets for $seconds s each, $workers workers each; logs in $work"
pids=""
for target in $targets; do
    fuzz_one "$target" &
    pids="$pids $!"
done
for pid in $pids; do
    wait "$pid"
done

found=0
for target in $targets; do
    echo "== $target: $(grep -E '^#[0-9]+' "$work/$target/fuzz.log" | tail -n 1)"
    echo "   corpus: $(ls "$work/$target/corpus" | wc -l) inputs"
    for artifact in "$work/$target/artifacts"/*; do
        [ -f "$artifact" ] || continue
        echo "   found: $artifact"
        found=1
    done
done
exit $found
