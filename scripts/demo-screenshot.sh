#!/usr/bin/env bash
# Runs the demo under Xvfb, extracts five pages with "前面加@" checked and
# photographs the window: demo-screenshot.sh OUT.png
set -euo pipefail
out=$(realpath -m "${1:?output png}")
cd "$(dirname "$0")/.."
# The path travels as an argument, never pasted into the script's text; every
# wait has a bound.
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  out=$1
  ./demo.sh >/dev/null 2>&1 & demo=$!
  trap "kill $demo 2>/dev/null || true" EXIT
  up=""
  for _ in $(seq 600); do
    xdotool search --name "^VelkaroV2.0\$" >/dev/null 2>&1 && { up=1; break; }
    sleep 0.2
  done
  [ -n "$up" ] || { echo "the demo window did not appear" >&2; exit 1; }
  sleep 1
  xdotool mousemove 364 89 click 1 type demo
  xdotool mousemove 302 138 click 1
  xdotool mousemove 540 90 click 1
  sleep 1
  xdotool type 5
  xdotool key Return
  sleep 2
  import -window root -crop 503x491+148+54 "$out"
  xdotool key Escape
  timeout 30 tail --pid="$demo" -f /dev/null || kill "$demo"
' demo-screenshot "$out"
