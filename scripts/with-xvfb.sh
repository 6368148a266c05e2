#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server (1024 x 768, 24 bits) of its own,
# and stops the server when the command ends; exits with the command's status.
# The server picks a free display number itself and reports it once it accepts
# connections, so that two of these started at once, or one started while another
# is shutting down, never share a display or connect to a server that is going away.
# The server never resets: by default an X server resets whenever its last client has
# gone, and a client that connects meanwhile (the next test of a suite sharing this
# display) can be refused.
#   scripts/with-xvfb.sh command [arguments...]
set -euo pipefail
work=$(mktemp -d /tmp/with-xvfb-XXXXXX)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/server.log" &
server=$!
stop() {
  kill "$server" 2> /dev/null || true
  wait "$server" 2> /dev/null || true
  rm -rf "$work"
}
trap stop EXIT

# the display number arrives once the server is ready (at most 30 s)
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$server" 2> /dev/null; then
    echo "with-xvfb: the X server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "with-xvfb: the X server did not report a display within 30 s" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '\n' < "$work/display")"
set +e
"$@"
status=$?
set -e
exit "$status"
