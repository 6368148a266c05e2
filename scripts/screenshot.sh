#!/usr/bin/env bash
# Writes docs/view.png: the 3D view of the default experiment (examples/arm3) as it is on
# the screen at a step of its feedback phase, grabbed from the root window of a virtual X
# server (what a person sees, not the program's own frame buffer). EXAMPLE=wam takes
# examples/wam instead and writes docs/wam.png.
#   scripts/screenshot.sh [build-folder] [step]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
step=${2:-2000}
program="$root/$build/invdyn"
[ -x "$program" ] || cmake --build "$root/$build" --target invdyn
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
example=${EXAMPLE:-arm3}
picture=$([ "$example" = arm3 ] && echo view || echo "$example")
cp -r "$root/examples/$example/." "$run/"
cd "$run"

# 1. the screen while the run goes on, with the windows on it
"$root/scripts/with-xvfb.sh" "$root/scripts/grab-screen.sh" shot "$step" \
  "$program" -nolog -display_gl 1 -simulation_length $((step + 1000))

# 2. the view's part of the screen
read -r width height < shot.size
robot=$(sed -n 's/^ *dcgF *= *//p' QV.cfg | head -1)
robot=${robot##*/}
read -r x y w h < <(awk -v title="invdyn — ${robot%.*}" \
  '{name = $0; for (k = 0; k < 4; k++) sub(/^[^ ]+ /, "", name)}
   name == title {print $1, $2, $3, $4}' shot.windows)
mkdir -p "$root/docs"
ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s "${width}x${height}" -i shot.rgb \
  -vf "crop=$w:$h:$x:$y" -frames:v 1 "$root/docs/$picture.png"
echo "wrote $root/docs/$picture.png (the view at step $step, ${w}x$h at $x,$y of the screen)"
