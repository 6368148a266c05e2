#!/usr/bin/env bash
# Runs a command with windows and grabs the real screen (the root window of the X server
# in DISPLAY, as a person sees it) once the command has printed a given line.
#   scripts/grab-screen.sh OUT LINE command [arguments...]
# Writes OUT.rgb (the whole screen, rgb24 rows from the top), OUT.size ("width height"),
# OUT.windows (one line "x y width height name" per window shown on the screen),
# OUT.stdout and OUT.stderr (the command's streams) and OUT.status (its exit status).
# The command is asked to stop (SIGTERM) after the grab. Run it under scripts/with-xvfb.sh.
set -euo pipefail
out=$1
line=$2
shift 2
# the files of an earlier grab to the same OUT go first: the wait below must not find the line
# in the earlier run's output before this command has even opened its own
rm -f "$out.stdout" "$out.stderr" "$out.status" "$out.rgb" "$out.size" "$out.windows"
: > "$out.stdout"
"$@" > "$out.stdout" 2> "$out.stderr" < /dev/null &
pid=$!

# 1. wait for the line (at most 60 s)
for _ in $(seq 1200); do
  grep -qxF -- "$line" "$out.stdout" && break
  if ! kill -0 "$pid" 2> /dev/null; then
    wait "$pid" || true
    echo "grab-screen: the command ended before printing \`$line'" >&2
    exit 1
  fi
  sleep 0.05
done
grep -qxF -- "$line" "$out.stdout" || { echo "grab-screen: no \`$line' within 60 s" >&2; kill "$pid"; exit 1; }

# 2. the windows on the screen: every mapped child of the root with its place and name
read -r width height < <(xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
echo "$width $height" > "$out.size"
: > "$out.windows"
# (a window that is gone by the time it is asked about is not on the screen)
for id in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
  { xwininfo -id "$id" 2> /dev/null || true; } | awk -v id="$id" '
    /Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} /Map State: IsViewable/ {shown = 1}
    /xwininfo: Window id:/ {name = $0; sub(/^[^"]*"?/, "", name); sub(/"$/, "", name)}
    END {if (shown) print x, y, w, h, name}' >> "$out.windows"
done

# 3. the screen as the X server shows it
ffmpeg -v error -y -f x11grab -draw_mouse 0 -video_size "${width}x${height}" -i "$DISPLAY" -frames:v 1 \
  -f rawvideo -pix_fmt rgb24 "$out.rgb"

# 4. the command is asked to stop
kill -TERM "$pid" 2> /dev/null || true
set +e
wait "$pid"
echo $? > "$out.status"
