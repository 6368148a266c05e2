#!/usr/bin/env bash
# Runs the default experiment in a fresh copy of examples/arm3 under runs/.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
run="$root/runs/arm3-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$run"
cp -r "$root/examples/arm3/." "$run/"
cd "$run"
"$root/$build/invdyn" "${@:2}"
echo "run folder: $run"
