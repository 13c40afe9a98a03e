#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ratios of `make bench`, all measured in one run, as medians of rounds:
# - the ceiling: the trace log's number of bytes written to a new file in
#   writes of 1 MiB with nothing else to do (bench/write_ceiling);
# - mic1run on the countdown (short log) and on bench/long_micro.D (detailed
#   log), each to a new file, against the ceiling for its log;
# - the real window under Xvfb, F4 at the first pause, timed to "End of
#   Program", against mic1run on the same file.
# Each round runs each kind once, in a fresh process, one right after the
# other; the machine may be busy, so a ratio is the median of the rounds'.
#
# Usage: bash bench/ratios.sh BUILD_DIR [ROUNDS]
# BUILD_DIR holds MIC1, mic1run and bench/write_ceiling. Exit status 1 when a
# ratio misses its target.
set -eu

build=$(cd "${1:-build-bench}" && pwd)
rounds=${2:-7}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# The same choice as the benchmark makes.
program="$source_dir/examples/MIC1.D5"
[ -f "$program" ] || program="$source_dir/bench/long_mac1.D"
detailed="$source_dir/bench/long_micro.D"

for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "ratios: $tool is missing (make setup)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mic1_ratios.XXXXXX")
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
  [ $i -lt 100 ] || { echo "ratios: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done

# The detailed log is about 220 MB.
warm_megabytes=${WARM_MB:-256}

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
    [ "$process_state" != Z ] || { echo "ratios: MIC1 ended early" >&2; exit 1; }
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
    [ -e "/proc/$mic1_pid/io" ] || { echo "ratios: MIC1 ended early" >&2; exit 1; }
  done
  # The first write may be to the X server: wait for the log itself.
  while [ "$(stat -c %s "$dir/MIC1.L1")" = "$paused_size" ]; do
    [ -e "/proc/$mic1_pid/io" ] || { echo "ratios: MIC1 ended early" >&2; exit 1; }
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
  [ $status -eq 0 ] || { echo "ratios: MIC1 exited with status $status" >&2; cat "$work/mic1.out" >&2; exit 1; }
  tail -n 60 "$dir/MIC1.L1" | grep -q "^At the end we have:" ||
    { echo "ratios: the log has no end dump" >&2; exit 1; }
  rm -rf "$dir"
  window_rate=$(echo "$short_cycles $start $end" | awk '{ printf "%.0f", $1 / ($3 - $2) }')
  window_times=$(echo "$start $end $window_ticks $(getconf CLK_TCK)" |
    awk '{ printf "%.0f ms, of which %.0f ms on a CPU", ($2 - $1) * 1000, $3 * 1000 / $4 }')
}

# Seconds since the epoch, with microseconds, without starting a process.
now() { echo "$EPOCHREALTIME"; }

# One mic1run of a program file to a new log: sets run_seconds and
# log_bytes, and short_cycles (the countdown's cycles) once, from its first run.
mic1run_run() {
  dir="$work/run"
  rm -rf "$dir"
  mkdir "$dir"
  cp "$1" "$dir/MIC1.D1"
  warm_free_memory
  start=$(now)
  (cd "$dir" && exec "$build/mic1run" 1)
  end=$(now)
  run_seconds=$(echo "$start $end" | awk '{ printf "%.6f", $2 - $1 }')
  log_bytes=$(stat -c %s "$dir/MIC1.L1")
  if [ "$1" = "$program" ] && [ -z "$short_cycles" ]; then
    short_cycles=$(grep -c "^Subcycle 1: Fetch microinstruction" "$dir/MIC1.L1")
  fi
  rm -rf "$dir"
}

# The ceiling for a log of $1 bytes: sets ceiling_seconds.
ceiling_run() {
  warm_free_memory
  start=$(now)
  "$build/bench/write_ceiling" "$work/ceiling" "$1"
  end=$(now)
  ceiling_seconds=$(echo "$start $end" | awk '{ printf "%.6f", $2 - $1 }')
  rm -f "$work/ceiling"
}

ms() { echo "$1" | awk '{ printf "%.0f ms", $1 * 1000 }'; }

short_ratios=""
short_cycles=""
detailed_ratios=""
window_ratios=""
r=1
while [ $r -le "$rounds" ]; do
  mic1run_run "$program"
  short_seconds=$run_seconds
  ceiling_run "$log_bytes"
  short_ratios="$short_ratios $(echo "$ceiling_seconds $short_seconds" | awk '{ printf "%.3f", $1 / $2 }')"
  echo "round $r: countdown: mic1run $(ms $short_seconds), ceiling $(ms $ceiling_seconds) for $log_bytes bytes"

  mic1run_run "$detailed"
  detailed_seconds=$run_seconds
  ceiling_run "$log_bytes"
  detailed_ratios="$detailed_ratios $(echo "$ceiling_seconds $detailed_seconds" | awk '{ printf "%.3f", $1 / $2 }')"
  echo "round $r: detailed log: mic1run $(ms $detailed_seconds), ceiling $(ms $ceiling_seconds) for $log_bytes bytes"

  window_run
  short_rate=$(echo "$short_cycles $short_seconds" | awk '{ printf "%.0f", $1 / $2 }')
  window_ratios="$window_ratios $(echo "$window_rate $short_rate" | awk '{ printf "%.3f", $1 / $2 }')"
  echo "round $r: countdown in the window: $window_rate cycles/s ($window_times), mic1run $short_rate cycles/s"
  r=$((r + 1))
done

median() {
  echo "$1" | tr ' ' '\n' | grep . | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

missed=0
# Prints one ratio against its target.
report() {
  m=$(median "$2")
  verdict=$(echo "$m $3" | awk '{ print ($1 >= $2) ? "met" : "NOT MET" }')
  [ "$verdict" = met ] || missed=1
  printf '%-48s median %.2f (rounds:%s), target at least %s: %s\n' "$1" "$m" "$2" "$3" "$verdict"
}
report "mic1run, countdown / ceiling" "$short_ratios" 0.7
report "mic1run, detailed log / ceiling" "$detailed_ratios" 0.85
report "window free run / mic1run, countdown" "$window_ratios" 0.9
exit $missed
