#!/usr/bin/env bash
# Builds the project with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and with ThreadSanitizer (build-tsan/) and runs the whole
# ctest under each. Exit code 0 only when both are clean.
#
#   scripts/check-sanitizers.sh                     every test program
#   scripts/check-sanitizers.sh web_stress_tests    only the programs named
set -euo pipefail
targets=("$@")
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
here=$(pwd)/scripts/sanitizers
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# die_after_fork=0: the command-line tests start the program through
# QProcess from a test process that has server threads; ThreadSanitizer
# would end the child between its fork and its exec.
export TSAN_OPTIONS="suppressions=$here/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0"
status=0
for kind in ASAN TSAN; do
  dir=build-$(tr 'A-Z' 'a-z' <<<"$kind")
  echo "== $kind ($dir)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARO_BENCHMARKS=OFF -DVELKARO_ONE_TEST_PER_PROGRAM=ON -DVELKARO_ASAN=OFF -DVELKARO_TSAN=OFF "-DVELKARO_$kind=ON" >/dev/null
  if ((${#targets[@]})); then
    cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}" >/dev/null
    only="^($(IFS='|'; echo "${targets[*]}"))\$"
    (cd "$dir" && ctest --output-on-failure -R "$only") || status=1
  else
    cmake --build "$dir" -j"$(nproc)" >/dev/null
    (cd "$dir" && ctest --output-on-failure -j"$(nproc)" -E "^(package_contents|demo_script)\$") || status=1
  fi
done
exit $status
