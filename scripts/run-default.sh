#!/usr/bin/env bash
# Runs the default experiment in a fresh copy of examples/arm3 (or examples/$EXAMPLE)
# under runs/, under a virtual X server when no display is set, then plots the results.
set -euo pipefail
build=${1:-build}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
example=${EXAMPLE:-arm3}
[ -d "$root/examples/$example" ] || { echo "no example folder examples/$example" >&2; exit 2; }
run="$root/runs/$example-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$run"
cp -r "$root/examples/$example/." "$run/"
cd "$run"
if [ -n "${DISPLAY:-}" ]; then
  "$root/$build/invdyn" "$@"
else
  "$root/scripts/with-xvfb.sh" "$root/$build/invdyn" "$@"
fi
if [ -x "$root/tools/plot" ]; then
  "$root/tools/plot" "$run" || echo "plotting failed"
  echo "plots: $run/plots, summary: $run/summary.md"
fi
echo "run folder: $run"
