#!/usr/bin/env bash
# Runs every benchmark (Release build) and writes bench/RESULTS.md: one
# table with each figure next to its baseline from the same run, then each
# benchmark's own output.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
benches=(bench_code_pages bench_regex bench_output_box bench_fetch bench_run bench_page_stall)
cmake --build build-release --target "${benches[@]}" -j"$(nproc)" >/dev/null
export QT_QPA_PLATFORM=offscreen
out=bench/RESULTS.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for b in "${benches[@]}"; do
  echo "running $b" >&2
  ./build-release/bench/"$b" >"$tmp/$b.txt" 2>/dev/null
done
{
  echo "# Benchmark results"
  echo
  echo "Made by \`bench/run-all.sh\` on $(date -u +%Y-%m-%d) ($(nproc) cores, $(uname -m)). Every baseline was measured in the same run as the figure next to it; the ratio is figure / baseline (for MB/s higher is better, for times lower is better)."
  echo
  echo "| what | ours | baseline | baseline figure | ratio |"
  echo "|---|---|---|---|---|"
  cat "$tmp"/*.txt | grep '^@@ ' | sed 's/^@@ //'
  for b in "${benches[@]}"; do
    echo
    echo "## $b"
    echo
    grep -v '^@@ ' "$tmp/$b.txt"
  done
} >"$out"
echo "wrote $out" >&2
