#!/usr/bin/env bash
# Runs ./demo.sh as a person would, on a desktop of its own (Xvfb with
# openbox): the window comes up, a command line it printed reads the demo
# forum, and still does once the window is closed, and Ctrl+C ends the demo
# leaving nothing behind: check_demo.sh [SOURCE_DIR]
# demo.sh builds its program in the Release tree that ./test.sh has built
# already (only its main file then); without that tree, the first run builds
# it, which takes minutes.
set -euo pipefail
unset QT_QPA_PLATFORM  # the window goes to the desktop below, as a person's would
source=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
tmp=$(mktemp -d)
started=()  # the processes started here, stopped by their ids
demo=""     # demo.sh, which leads a process group of its own (its window, its forum)
cleanup() {
  [ -z "$demo" ] || kill -- "-$demo" 2>/dev/null || true
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
# What the desktop and the window keep goes to folders of this run.
for folder in data config cache state; do mkdir -p "$tmp/$folder"; done
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache XDG_STATE_HOME=$tmp/state
fail() { echo "demo: $*"; echo "--- demo.sh said:"; cat "$tmp/demo.out" 2>/dev/null || true; exit 1; }

# A display number Xvfb picks itself, written to a file once it is up.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(tr -d '\n' <"$tmp/display")"
# openbox runs its start-up command once it manages the screen: the demo's
# window comes up only then, so that the window manager frames and activates it.
openbox --sm-disable --startup "touch $tmp/openbox-ready" >"$tmp/openbox.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do [ -e "$tmp/openbox-ready" ] && break; sleep 0.1; done
[ -e "$tmp/openbox-ready" ] || fail "openbox did not start"

# demo.sh leads a process group of its own, Ctrl+C not ignored: as typed in a terminal.
python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setpgid(0, 0)
os.execvp(sys.argv[1], sys.argv[1:])' "$source/demo.sh" >"$tmp/demo.out" 2>&1 &
demo=$!

window=""
for _ in $(seq 1800); do  # up to 15 minutes: without a Release tree, the program is built first
  window=$(xdotool search --name '^VelkaroV2.0$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] && break
  kill -0 "$demo" 2>/dev/null || fail "demo.sh ended before its window came up"
  sleep 0.5
done
[ -n "$window" ] || fail "the window did not come up"

command=$(grep -m 1 -E -- '^  /.*/velkaro --forum demo --pages all$' "$tmp/demo.out") \
  || fail "no command line to try was printed"
read -r -a words <<<"$command"
program=${words[0]}
folder=$(dirname "$program")
grep -q 'stay until you press Ctrl+C' "$tmp/demo.out" || fail "it does not say how the demo ends"

check_command() {  # WHEN: the printed command reads every page of the demo forum
  local err
  err=$("${words[@]}" 2>&1 >"$tmp/names.txt") || fail "$1: the printed command failed: $err"
  [ "$err" = "velkaro: 20 pages, 400 names" ] || fail "$1: the printed command said: $err"
  [ -s "$tmp/names.txt" ] || fail "$1: the printed command wrote no names"
}
check_command "with the window open"

xdotool windowactivate --sync "$window" key Escape
for _ in $(seq 100); do grep -q 'The window is closed' "$tmp/demo.out" && break; sleep 0.1; done
grep -q 'The window is closed' "$tmp/demo.out" || fail "the window did not close"
check_command "after the window closed"

server=$(pgrep -P "$demo" -f demo-forum.py) || fail "no forum server under demo.sh"
kill -INT -- "-$demo"
status=0
timeout 10 tail --pid="$demo" -f /dev/null || fail "Ctrl+C did not end demo.sh"
wait "$demo" || status=$?
[ "$status" -eq 130 ] || fail "demo.sh ended with $status after Ctrl+C"
! kill -0 "$server" 2>/dev/null || fail "the forum server $server outlived the demo"
[ ! -e "$folder" ] || fail "the demo's folder $folder is left"
echo "demo: window, command line before and after the window, Ctrl+C: all as promised"
