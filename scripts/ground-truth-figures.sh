#!/usr/bin/env bash
# Runs arm3, arm7 and the WAM with both learners (the examples' whole schedules, six runs at
# once) in fresh folders under OUT (default runs/ground-truth) and prints the
# ground-truth tables of docs/experiments.md from them.
#
#   scripts/ground-truth-figures.sh [BUILD] [OUT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="${2:-$root/runs/ground-truth}"
mkdir -p "$out"
runs=()
for robot in arm3 arm7 wam; do
  for learner in lwpr ssgp; do
    dir="$out/$robot-$learner"
    rm -rf "$dir"
    cp -r "$root/examples/$robot" "$dir"
    (cd "$dir" && "$build/invdyn" -gui 0 -threads 1 -learner "$learner" > stdout.txt 2> stderr.txt) &
    runs+=("$robot:$learner:$dir")
  done
done
wait
"$root/tools/ground_truth_table" "${runs[@]}"
