#!/usr/bin/env bash
# Runs a command on a desktop of its own, as a user would see the program:
# Xvfb on a display number it picks itself (free at that moment) and openbox
# as the window manager. Both are stopped by their process ids when the
# command ends, however it ends. The command gets DISPLAY and
# QT_QPA_PLATFORM=xcb; its exit status is passed on.
#   usage: bench/with-desktop.sh command [argument...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [argument...]" >&2; exit 2; }
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 2; }
done

tmp=$(mktemp -d)
xvfb_pid=""
wm_pid=""
stop() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap stop EXIT

# Waits up to 10 s for a command to succeed.
wait_for() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# -displayfd: Xvfb chooses a free display number and writes it to fd 3 once
# it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
wait_for test -s "$tmp/display" || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
# openbox is ready once it has claimed the root window as the manager.
wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  { echo "openbox did not start:" >&2; cat "$tmp/openbox.log" >&2; exit 1; }

echo "desktop: Xvfb on $DISPLAY (pid $xvfb_pid), openbox (pid $wm_pid)" >&2
# For measurements of the desktop itself, e.g. the X server's CPU time.
export DESKTOP_XVFB_PID=$xvfb_pid DESKTOP_WM_PID=$wm_pid
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
