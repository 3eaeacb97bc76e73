#!/usr/bin/env bash
# Installs what is missing, builds everything in the Release tree
# build-release (the program ./run.sh starts and the package is made from,
# the tests, the benchmarks), so the sources are compiled once, and runs
# every test there.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
mkdir -p build-release
{
  flock 9  # ./run.sh, ./demo.sh and the package test build in the same tree
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release -j"$(nproc)"
} 9>build-release/build.lock
cd build-release
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
