#!/usr/bin/env bash
# Times the default experiment (display_gl off, the view created under a virtual
# display when none is set) and prints its wall time, its real-time factor and
# the share of the step loop spent in each stage.
# Usage: scripts/bench-run.sh [BUILD] [EXAMPLE] [extra invdyn arguments]
#
# With --ratio RUNS as the first argument it instead runs the example RUNS times
# in full and RUNS times with learning off (training and the switch to the model
# moved beyond the end), alternating, and prints every pair's ratio of wall
# times and the median ratio:
#        scripts/bench-run.sh --ratio RUNS [BUILD] [EXAMPLE] [extra invdyn arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=0
if [ "${1:-}" = "--ratio" ]; then
  runs=$2
  shift 2
fi
build=${1:-build}
example=${2:-arm3}
shift $(( $# < 2 ? $# : 2 ))
xvfb=()
[ -z "${DISPLAY:-}" ] && xvfb=("$root/scripts/with-xvfb.sh")

# wall time in seconds of one run of the example with the given arguments
timed_run() {
  local run
  run=$(mktemp -d /tmp/invdyn-bench-XXXXXX)
  cp -r "$root/examples/$example/." "$run/"
  local start end
  start=$(date +%s.%N)
  (cd "$run" && "${xvfb[@]}" "$root/$build/invdyn" -nolog -display_gl 0 "$@" > stdout.txt)
  end=$(date +%s.%N)
  rm -rf "$run"
  awk "BEGIN { print $end - $start }"
}

if [ "$runs" -gt 0 ]; then
  off=(-start_training_at 100000000 -switch_to_model_based 100000000)
  ratios=()
  for i in $(seq "$runs"); do
    full=$(timed_run "$@")
    plain=$(timed_run "${off[@]}" "$@")
    ratio=$(awk "BEGIN { print $full / $plain }")
    ratios+=("$ratio")
    echo "run $i: full $full s, learning off $plain s, ratio $ratio"
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "example: $example, cores: $(nproc), median ratio full / learning off over $runs runs: $median"
  exit 0
fi

run=$(mktemp -d /tmp/invdyn-bench-XXXXXX)
trap 'rm -rf "$run"' EXIT
cp -r "$root/examples/$example/." "$run/"
cd "$run"
start=$(date +%s.%N)
"${xvfb[@]}" "$root/$build/invdyn" -nolog -display_gl 0 -profile 1 "$@" > stdout.txt
end=$(date +%s.%N)
echo "example: $example"
echo "process wall time: $(awk "BEGIN { print $end - $start }") s (start-up and saving included)"
sed -n '/^Wall time:/,/^  other:/p' stdout.txt
