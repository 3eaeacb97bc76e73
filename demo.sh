#!/usr/bin/env bash
# Tries the tool without network: a local forum of generated GBK pages,
# served by nginx on a free loopback port, and a demo build of the program
# whose forum host is that local address (built in build-demo/; the real build
# keeps the real host). Type any forum name, press 提取 and ask for pages:
# there are 20, and past them page 1 comes again, as on the real forum.
# While the window is open, the command line it prints works against the
# same forum. VELKARO_DEMO_PORT chooses the port instead.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No graphical display found: run the demo in a desktop session, or without one as: xvfb-run ./demo.sh" >&2
  exit 2
fi
./scripts/install-deps.sh

forum=$(mktemp -d)
cleanup() {
  if [ -n "${nginx_pid:-}" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$forum"
}
trap cleanup EXIT

# The forum is served first, so the port is ours before it is built in.
port=${VELKARO_DEMO_PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
./scripts/serve-forum.sh "$port" "$forum" &
nginx_pid=$!
for _ in $(seq 100); do
  kill -0 "$nginx_pid" 2>/dev/null || break
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done
if ! kill -0 "$nginx_pid" 2>/dev/null; then
  echo "The demo forum could not listen on port $port (in use?); run the demo again." >&2
  exit 1
fi
echo "Demo forum on http://127.0.0.1:$port"

# One build at a time in build-demo; each demo runs its own copy of the program.
{
  flock 9
  cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DVELKARO_FORUM_HOST="127.0.0.1:$port" >/dev/null
  cmake --build build-demo --target velkaro make_forum -j"$(nproc)"
  cp build-demo/src/app/velkaro build-demo/tests/make_forum "$forum/"
} 9>build-demo.lock
"$forum/make_forum" "$forum/www/forum" 400
cat <<SAY
The demo forum has 20 pages; page 21 and later are page 1 again.
While the window is open, the command line works against it too, e.g.:
  $forum/velkaro --forum demo --pages 25 --stop-at-repeat
SAY
"$forum/velkaro"
