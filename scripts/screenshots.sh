#!/usr/bin/env bash
# Makes every screenshot the README shows, from the program as it is now, so
# that none can go stale: each is the real window on a desktop of its own
# (Xvfb with the openbox window manager), frame included.
#   docs/main-window.png   the window as it opens (build-release's program)
#   docs/demo-run.png      five pages of the demo forum read, 前面加@ checked
#   docs/output-menu.png   the output box's right-click menu over the names
# Builds the Release program first when it is not up to date (as ./run.sh does).
#   usage: scripts/screenshots.sh [FOLDER]   (default: docs)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$(realpath -m "${1:-docs}")
mkdir -p "$folder" build-release
{
  flock 9  # the package test and the demo build in the same tree
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release --target velkaro -j"$(nproc)" >/dev/null
} 9>build-release/build.lock
scripts/screenshot.sh "$folder/main-window.png" build-release/src/app/velkaro
scripts/demo-screenshot.sh "$folder/demo-run.png"
scripts/demo-screenshot.sh "$folder/output-menu.png" --menu
for shot in main-window demo-run output-menu; do
  echo "$folder/$shot.png"
done
