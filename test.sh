#!/usr/bin/env bash
# Installs what is missing, builds everything (and the Release program the
# package is made from) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
# The package test packages the Release program of ./run.sh: only it and its manual page are built.
mkdir -p build-release
{
  flock 9
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release --target velkaro manual -j"$(nproc)"
} 9>build-release/build.lock
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
