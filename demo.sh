#!/usr/bin/env bash
# Tries the tool without network: a local forum that acts like the real one
# (scripts/demo-forum.py serving pages that make_forum writes), on a free
# loopback port, and the demo's program, whose forum host is that local
# address: built in the Release tree of ./run.sh (build-release/) over the
# same libraries, so only its main file is compiled for the demo; the real
# program keeps the real host.
# The forum and the demo program stay until Ctrl+C, so the command lines it
# prints keep working after the window is closed. VELKARO_DEMO_PORT chooses
# the port instead.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No graphical display found: run the demo in a desktop session, or without one as: xvfb-run ./demo.sh" >&2
  exit 2
fi
./scripts/install-deps.sh

readonly kMembers=400  # 20 pages
folder=$(mktemp -d)
cleanup() {
  if [ -n "${server_pid:-}" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# One build at a time in build-release (./run.sh and the package test build
# there too); each demo runs its own copies. The pages come first, then the
# forum (so that its port is ours), then the program with that port built in.
mkdir -p build-release
{
  flock 9
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release --target make_forum -j"$(nproc)"
  cp build-release/tests/make_forum "$folder/"
  "$folder/make_forum" "$folder/pages" "$kMembers"

  python3 scripts/demo-forum.py --pages "$folder/pages" --port "${VELKARO_DEMO_PORT:-0}" \
    --port-file "$folder/port" --log "$folder/requests.log" --parent $$ 9>&- &
  server_pid=$!
  for _ in $(seq 200); do  # up to 10 s
    [ -s "$folder/port" ] || ! kill -0 "$server_pid" 2>/dev/null && break
    sleep 0.05
  done
  if [ ! -s "$folder/port" ]; then
    echo "The demo forum could not start (port ${VELKARO_DEMO_PORT:-any} in use?); run the demo again." >&2
    exit 1
  fi
  port=$(cat "$folder/port")

  cmake -S . -B build-release -DVELKARO_DEMO_FORUM_HOST="127.0.0.1:$port" >/dev/null
  cmake --build build-release --target velkaro_demo -j"$(nproc)"
  cp build-release/src/app/velkaro_demo "$folder/velkaro"
} 9>build-release/build.lock

velkaro=$folder/velkaro
# The demo's crawls are kept in its own folder, gone with it: crawls of the
# local forum never mix with the history of the real one.
mkdir -p "$folder/data"
export XDG_DATA_HOME=$folder/data
# Lines for options this build may not have yet are shown only when it has them.
help=$("$velkaro" --help)
has_option() { grep -qE -e "^ +(-[a-zA-Z?], )*$1( |\$)" <<<"$help"; }
cat <<SAY

The demo forum is on http://127.0.0.1:$port: $kMembers members, 20 pages (past
page 20 it serves page 1 again, as the real forum does). Any forum name works;
these ask for the real forum's bad days:
  blocked  a verification page (百度安全验证) from page 3 on, for a minute
  flaky    every third request answers HTTP 500
  slow     every page takes 3 seconds (time to press 停止提取 or Ctrl+C)

Try them in the window (type the name, press 提取, ask for pages), or here:
  $velkaro --forum demo --pages all
  $velkaro --forum demo --pages all --format csv --output demo.csv
  $velkaro --forum demo --pages 25 --stop-at-repeat
  $velkaro --forum blocked --pages all
  $velkaro --forum flaky --pages all --retries 0
  $velkaro --forum slow --pages 5
SAY
has_option --on-block && echo "  $velkaro --forum blocked --pages all --on-block wait --block-wait 5"
has_option --db && echo "  $velkaro --forum demo --pages all --db demo.db"
cat <<SAY

The forum and $velkaro stay until you press Ctrl+C here.
SAY
"$velkaro" || true
echo "The window is closed; the forum and the command lines above work until Ctrl+C."
wait "$server_pid"
