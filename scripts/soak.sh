#!/usr/bin/env bash
# Soak run: 1,000,000 steps of the default arm without windows, in a copy of
# examples/arm3. Prints the peak resident memory after step 100,000 and at the end,
# and the time per step over the first and the last 100,000 steps (from the times
# at which the step counter lines appear on standard output).
#
#   scripts/soak.sh [build folder] [steps]     (default build, 1000000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
steps="${2:-1000000}"
window=$((steps / 10))
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/arm3/." "$work/"
cd "$work"

# the run, its stdout lines stamped with the time they arrive (ns)
"$build/invdyn" -gui 0 -nolog -simulation_length "$steps" -verbosity 0 > >(
  while IFS= read -r line; do echo "$(date +%s%N) $line"; done > stamped.txt) 2> stderr.txt &
pid=$!

# memory: VmHWM and VmRSS of the running process, sampled twice a second
peakAtWindow=""
while kill -0 "$pid" 2>/dev/null; do
  status="$(cat /proc/$pid/status 2>/dev/null || true)"
  hwm="$(awk '/^VmHWM/ {print $2}' <<< "$status")"
  rss="$(awk '/^VmRSS/ {print $2}' <<< "$status")"
  [ -n "$hwm" ] && lastHwm="$hwm" && lastRss="$rss"
  if [ -z "$peakAtWindow" ] && grep -q " $window\$" stamped.txt 2>/dev/null; then
    peakAtWindow="$lastHwm"
    echo "after step $window: peak RSS ${lastHwm} kB, RSS ${lastRss} kB"
  fi
  sleep 0.5
done
wait "$pid" || { echo "invdyn failed:"; tail -20 stderr.txt; exit 1; }
sleep 1  # let the stamping finish
echo "at the end (last sample): peak RSS ${lastHwm} kB, RSS ${lastRss} kB"

# time per step from the counter lines j = 0, window, steps - window, steps - 1000*k
stamp() { awk -v s="$1" '$2 == s {print $1; exit}' stamped.txt; }
last=$(awk '$2 ~ /^[0-9]+$/ {n = $2} END {print n}' stamped.txt)
t0=$(stamp 0); t1=$(stamp "$window"); t2=$(stamp $((last - window))); t3=$(stamp "$last")
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v w="$window" -v last="$last" 'BEGIN {
  printf "time per step, steps 0..%d: %.2f us\n", w, (b - a) / w / 1000
  printf "time per step, steps %d..%d: %.2f us\n", last - w, last, (d - c) / w / 1000 }'
