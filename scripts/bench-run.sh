#!/usr/bin/env bash
# Times the default experiment (display_gl off, the view created under a virtual
# display when none is set) and prints its wall time, its real-time factor and
# the share of the step loop spent in each stage.
# Usage: scripts/bench-run.sh [BUILD] [EXAMPLE] [extra invdyn arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
example=${2:-arm3}
shift $(( $# < 2 ? $# : 2 ))
run=$(mktemp -d /tmp/invdyn-bench-XXXXXX)
trap 'rm -rf "$run"' EXIT
cp -r "$root/examples/$example/." "$run/"
cd "$run"
xvfb=()
[ -z "${DISPLAY:-}" ] && xvfb=("$root/scripts/with-xvfb.sh")
start=$(date +%s.%N)
"${xvfb[@]}" "$root/$build/invdyn" -nolog -display_gl 0 -profile 1 "$@" > stdout.txt
end=$(date +%s.%N)
echo "example: $example"
echo "process wall time: $(awk "BEGIN { print $end - $start }") s (start-up and saving included)"
sed -n '/^Wall time:/,/^  other:/p' stdout.txt
