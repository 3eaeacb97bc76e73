#!/usr/bin/env bash
# Runs the demo under Xvfb with the openbox window manager, extracts five
# pages, opens the output box's right-click menu over the names and
# photographs the window with the menu, frame included:
# menu-screenshot.sh OUT.png
set -euo pipefail
out=$(realpath -m "${1:?output png}")
cd "$(dirname "$0")/.."
# The path travels as an argument, never pasted into the script's text; every
# wait has a bound, and only the processes started here are stopped.
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  out=$1
  openbox --sm-disable & wm=$!
  ./demo.sh >/dev/null 2>&1 & demo=$!
  trap "kill $demo $wm 2>/dev/null || true" EXIT
  win=""
  for _ in $(seq 600); do
    win=$(xdotool search --name "^VelkaroV2.0\$" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    sleep 0.2
  done
  [ -n "$win" ] || { echo "the demo window did not appear" >&2; exit 1; }
  sleep 1
  # Points inside the window'"'"'s client area: the forum box, 提取, then the
  # output box, right button.
  xdotool mousemove --window "$win" 216 35 click 1 type demo
  xdotool mousemove --window "$win" 392 36 click 1
  sleep 1
  xdotool type 5
  xdotool key Return
  sleep 2
  xdotool mousemove --window "$win" 90 130 click 3
  sleep 1
  import -window root -crop 503x491+148+54 +repage "$out"
  xdotool key Escape
  sleep 0.5
  xdotool key Escape
  timeout 30 tail --pid="$demo" -f /dev/null || kill "$demo"
' menu-screenshot "$out"
