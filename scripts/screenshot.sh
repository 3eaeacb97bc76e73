#!/usr/bin/env bash
# Takes a screenshot of the program's window under Xvfb with the openbox
# window manager, frame included: screenshot.sh OUT.png [BINARY]
# The binary is started, given a moment to paint, photographed and closed.
set -euo pipefail
out=${1:?output png}
binary=${2:-build-release/src/app/velkaro}
xvfb-run -a -s "-screen 0 800x600x24" bash -c "
  openbox --sm-disable & wm=\$!
  sleep 1
  '$binary' & pid=\$!
  sleep 2
  import -window root -crop 503x491+148+54 '$out'
  kill \$pid; wait \$pid 2>/dev/null || true
  kill \$wm; wait \$wm 2>/dev/null || true
"
