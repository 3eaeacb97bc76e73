#!/usr/bin/env bash
# Takes a screenshot of the program's window under Xvfb with the openbox
# window manager, frame included: screenshot.sh OUT.png [BINARY]
# The binary is started, photographed once its window is up and closed again.
set -euo pipefail
out=$(realpath -m "${1:?output png}")
binary=$(realpath -m "${2:-build-release/src/app/velkaro}")
# The paths travel as arguments, never pasted into the script's text; every
# wait has a bound, and only the processes started here are stopped.
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  binary=$1 out=$2
  # The display may still be coming up when this starts; openbox needs it.
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox --sm-disable & wm=$!
  trap "kill $wm 2>/dev/null || true" EXIT
  sleep 1
  "$binary" & pid=$!
  for _ in $(seq 100); do
    xdotool search --name "^VelkaroV2.0\$" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1
  import -window root -crop 503x491+148+54 +repage "$out"
  kill "$pid"
  timeout 10 tail --pid="$pid" -f /dev/null || kill -9 "$pid"
' screenshot "$binary" "$out"
