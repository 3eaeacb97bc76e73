#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz/) and runs each for
# SECONDS (default 300), two at a time: run-fuzzers.sh [SECONDS]
# A finding stops that harness and leaves crash-* in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
./scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVELKARO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
mkdir -p build-fuzz/findings
run() {
  local name=$1 work=build-fuzz/corpus-$1
  mkdir -p "$work"
  ./build-fuzz/fuzz/fuzz_"$name" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" \
    -artifact_prefix="build-fuzz/findings/$name-" -print_final_stats=1 >"build-fuzz/$name.log" 2>&1 \
    && echo "$name: no finding in ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" | grep -o '[0-9]*$') runs)" \
    || { echo "$name: FINDING, see build-fuzz/$name.log"; return 1; }
}
status=0
for pair in "text url" "code_pages regex" "headers html"; do
  pids=()
  for name in $pair; do run "$name" & pids+=($!); done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
done
exit $status
