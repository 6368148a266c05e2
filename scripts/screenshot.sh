#!/usr/bin/env bash
# Writes docs/view.png: the view of the default experiment (examples/arm3)
# after 300 steps of its feedback phase, drawn under a virtual X server.
#   scripts/screenshot.sh [build-folder] [steps]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
steps=${2:-300}
probe="$root/$build/tests/arm_view"
[ -x "$probe" ] || cmake --build "$root/$build" --target arm_view
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cp -r "$root/examples/arm3/." "$run/"
mkdir -p "$root/docs"
cd "$run"
"$root/scripts/with-xvfb.sh" "$probe" -nolog --steps "$steps" --png "$root/docs/view.png" > /dev/null
echo "wrote $root/docs/view.png"
