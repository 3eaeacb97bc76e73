#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
mkdir -p build-release
{
  flock 9  # the package test builds in the same tree
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release --target velkaro -j"$(nproc)"
} 9>build-release/build.lock
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No graphical display found: run it in a desktop session, or without one as: xvfb-run ./run.sh" >&2
  exit 2
fi
exec ./build-release/src/app/velkaro "$@"
