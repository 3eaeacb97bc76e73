#!/usr/bin/env bash
# Tries the tool without network: a local forum of generated GBK pages,
# served by nginx on loopback, and a demo build of the program whose forum
# host is that local address (in build-demo/; the real build keeps the real
# host). Type any forum name, press 提取 and ask for up to 20 pages.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No graphical display found: run the demo in a desktop session, or without one as: xvfb-run ./demo.sh" >&2
  exit 2
fi
./scripts/install-deps.sh
port=${VELKARO_DEMO_PORT:-18765}
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DVELKARO_FORUM_HOST="127.0.0.1:$port" >/dev/null
cmake --build build-demo --target velkaro make_forum -j"$(nproc)"

forum=$(mktemp -d)
cleanup() {
  [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$forum"
}
trap cleanup EXIT
./build-demo/tests/make_forum "$forum/www/forum" 400
./scripts/serve-forum.sh "$port" "$forum" &
nginx_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
./build-demo/src/app/velkaro
