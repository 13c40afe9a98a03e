#!/bin/sh
# Times a free run of the real simulator in a window under Xvfb, from F4 at
# the first pause to "End of Program", against the in-process free run of
# the same program file (benchmark 2_free_run/mac1), and prints the ratio.
#
# Usage: sh bench/window_ratio.sh BUILD_DIR [ROUNDS]
# BUILD_DIR holds MIC1 and bench/mic1_bench. Each round makes one window run
# and one in-process run, each in a fresh process, one right after the
# other. The machine may be busy, so the ratio printed is the median of the
# rounds' ratios; the ratio of the best run of each kind stands beside it.
set -eu

build=$(cd "${1:-build-bench}" && pwd)
rounds=${2:-7}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# The same choice as the benchmark makes.
program="$source_dir/examples/MIC1.D5"
[ -f "$program" ] || program="$source_dir/bench/long_mac1.D"

for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "window_ratio: $tool is missing (make setup)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mic1_window.XXXXXX")
xvfb_pid=""
mic1_pid=""
cleanup() {
  if [ -n "$mic1_pid" ]; then kill "$mic1_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A display of our own: Xvfb picks a free number and tells it on a pipe. The
# screen is a common desktop size, so the window opens at twice 640 x 480.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r display_number <"$work/displayfd"
export DISPLAY=":$display_number"
i=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
  i=$((i + 1))
  [ $i -lt 100 ] || { echo "window_ratio: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done

# The log of run 2 is about 110 MB.
warm_megabytes=${WARM_MB:-160}

# A virtual machine may give memory that has lain free for a few seconds
# back to its host, and taking it again is slow: writing the log into such
# pages costs several times as much as into pages freed a moment ago. Both
# kinds of run are given pages freed a moment ago: a scratch file as large
# as the log is written and removed just before each.
warm_free_memory() {
  dd if=/dev/zero of="$work/warm" bs=1M count="$warm_megabytes" 2>/dev/null
  rm -f "$work/warm"
}

# The polling below uses shell builtins only, so that it takes little from
# the run it watches. A process's scheduling state (R running, S sleeping,
# Z ended) and its CPU time in clock ticks, from /proc/PID/stat:
read_stat() {
  stat_line=""
  read -r stat_line <"/proc/$1/stat" 2>/dev/null || true
  rest=${stat_line#*) }
  process_state=${rest%% *}
  [ -n "$process_state" ] || process_state=Z
  set -- $rest
  shift 11
  process_ticks=$(($1 + $2))
}
# The bytes the process has written so far, from /proc/PID/io.
read_written() {
  written=0
  while read -r key value; do
    [ "$key" = "wchar:" ] && written=$value
  done <"/proc/$1/io" 2>/dev/null || true
}

# Waits until the process has slept for 0.2 s on end without writing
# anything: it is waiting for a key.
wait_until_idle() {
  quiet=0 last=-1
  while [ $quiet -lt 10 ]; do
    read_stat "$1"
    [ "$process_state" != Z ] || { echo "window_ratio: MIC1 ended early" >&2; exit 1; }
    read_written "$1"
    if [ "$process_state" = S ] && [ "$written" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; fi
    last=$written
    sleep 0.02
  done
}

# One window run: sets window_rate to its cycles per second. The log is
# written out at every wait and in 64 KB pieces in between: its first growth
# after F4 comes a few hundred cycles into the run and its last write is at
# "End of Program", so these bound the run; the delivery of the key press
# is not counted.
window_run() {
  dir="$work/run"
  rm -rf "$dir"
  mkdir "$dir"
  cp "$program" "$dir/MIC1.D1"
  (cd "$dir" && exec "$build/MIC1" 1) >"$work/mic1.out" 2>&1 &
  mic1_pid=$!
  window=$(xdotool search --sync --onlyvisible --name "MIC1 - MIC1.D1" | head -n 1)
  xdotool windowfocus --sync "$window"
  wait_until_idle "$mic1_pid"     # the pause after the start screen
  read_written "$mic1_pid"
  paused_written=$written
  paused_size=$(stat -c %s "$dir/MIC1.L1")
  warm_free_memory
  xdotool key F4
  while [ "$written" = "$paused_written" ]; do
    read_written "$mic1_pid"
    [ -e "/proc/$mic1_pid/io" ] || { echo "window_ratio: MIC1 ended early" >&2; exit 1; }
  done
  # The first write may be to the X server: wait for the log itself.
  while [ "$(stat -c %s "$dir/MIC1.L1")" = "$paused_size" ]; do
    [ -e "/proc/$mic1_pid/io" ] || { echo "window_ratio: MIC1 ended early" >&2; exit 1; }
  done
  start=$(stat -c %.9Y "$dir/MIC1.L1")
  read_stat "$mic1_pid"
  start_ticks=$process_ticks
  wait_until_idle "$mic1_pid"     # "End of Program"
  end=$(stat -c %.9Y "$dir/MIC1.L1")
  read_stat "$mic1_pid"
  window_ticks=$((process_ticks - start_ticks))
  xdotool key F3
  status=0
  wait "$mic1_pid" || status=$?
  mic1_pid=""
  [ $status -eq 0 ] || { echo "window_ratio: MIC1 exited with status $status" >&2; cat "$work/mic1.out" >&2; exit 1; }
  tail -n 60 "$dir/MIC1.L1" | grep -q "^At the end we have:" ||
    { echo "window_ratio: the log has no end dump" >&2; exit 1; }
  cycles=$(grep -c "^Subcycle 1: Fetch microinstruction" "$dir/MIC1.L1")
  rm -rf "$dir"
  window_rate=$(echo "$cycles $start $end" | awk '{ printf "%.0f", $1 / ($3 - $2) }')
  window_times=$(echo "$start $end $window_ticks $(getconf CLK_TCK)" |
    awk '{ printf "%.0f ms, of which %.0f ms on a CPU", ($2 - $1) * 1000, $3 * 1000 / $4 }')
}

# One in-process run 2, one iteration in a fresh process: its cycles per
# second.
bench_run() {
  warm_free_memory
  "$build/bench/mic1_bench" --benchmark_filter='^2_free_run/mac1' --benchmark_min_time=0.000001 \
    --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"cycles/s\"" || $i == "cycles/s") c = i; next }
             c && $1 ~ /2_free_run/ { printf "%.0f\n", $c }'
}

best_window=0
best_bench=0
ratios=""
r=1
while [ $r -le "$rounds" ]; do
  window_run
  w=$window_rate
  b=$(bench_run)
  [ -n "$b" ] || { echo "window_ratio: no figure from $build/bench/mic1_bench" >&2; exit 1; }
  echo "round $r: window $w cycles/s ($window_times), in-process $b cycles/s"
  [ "$w" -gt "$best_window" ] && best_window=$w
  [ "$b" -gt "$best_bench" ] && best_bench=$b
  ratios="$ratios $(echo "$b $w" | awk '{ printf "%.3f", $1 / $2 }')"
  r=$((r + 1))
done
median=$(echo "$ratios" | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "$best_bench $best_window $median" | awk -v file="$(basename "$program")" '{
  printf "window free run of %s: best %.2fM cycles/s; in-process run 2: best %.2fM cycles/s\n", file, $2 / 1e6, $1 / 1e6
  printf "ratio: median of the rounds %.2f, of the best runs %.2f (target: at most 1.20)\n", $3, $1 / $2 }'
