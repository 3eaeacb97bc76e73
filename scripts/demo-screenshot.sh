#!/usr/bin/env bash
# Runs the demo under Xvfb, extracts five pages with "前面加@" checked and
# photographs the window: demo-screenshot.sh OUT.png
set -euo pipefail
out=$(realpath -m "${1:?output png}")
cd "$(dirname "$0")/.."
xvfb-run -a -s "-screen 0 800x600x24" bash -c "
  ./demo.sh >/dev/null 2>&1 &
  for _ in \$(seq 600); do xdotool search --name '^VelkaroV2.0\$' >/dev/null 2>&1 && break; sleep 0.2; done
  sleep 1
  xdotool mousemove 364 89 click 1 type demo
  xdotool mousemove 302 138 click 1
  xdotool mousemove 540 90 click 1
  sleep 1
  xdotool type 5
  xdotool key Return
  sleep 2
  import -window root -crop 503x491+148+54 '$out'
  xdotool key Escape
  wait
"
