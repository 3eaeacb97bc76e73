#!/usr/bin/env bash
# Runs the demo under Xvfb with the openbox window manager, extracts five
# pages and photographs the window, frame included:
#   demo-screenshot.sh OUT.png          with "前面加@" checked (docs/demo-run.png)
#   demo-screenshot.sh OUT.png --menu   with the output box's right-click menu
#                                       open over the names (docs/output-menu.png)
set -euo pipefail
out=$(realpath -m "${1:?output png}")
mode=${2:-}
cd "$(dirname "$0")/.."
# The arguments travel as arguments, never pasted into the script's text;
# every wait has a bound, and only the processes started here are stopped.
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  out=$1 mode=$2
  # The display may still be coming up when this starts; openbox needs it.
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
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
  # Points inside the window'"'"'s client area: the forum box, 前面加@, 提取,
  # then the output box.
  xdotool mousemove --window "$win" 216 35 click 1 type demo
  [ "$mode" = --menu ] || xdotool mousemove --window "$win" 154 84 click 1
  xdotool mousemove --window "$win" 392 36 click 1
  sleep 1
  xdotool type 5
  xdotool key Return
  sleep 2
  if [ "$mode" = --menu ]; then
    xdotool mousemove --window "$win" 90 130 click 3
    sleep 1
  fi
  import -window root -crop 503x491+148+54 +repage "$out"
  xdotool key Escape
  if [ "$mode" = --menu ]; then sleep 0.5; xdotool key Escape; fi
  timeout 30 tail --pid="$demo" -f /dev/null || kill "$demo"
' demo-screenshot "$out" "$mode"
