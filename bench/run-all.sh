#!/usr/bin/env bash
# Runs every benchmark (Release build) and writes bench/RESULTS.md: one
# table with each figure next to its baseline from the same run, then each
# benchmark's own output. bench_run runs twice: offscreen, and on a desktop
# of its own (Xvfb + openbox, see with-desktop.sh) where painting costs
# what it costs a user.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
benches=(bench_code_pages bench_regex bench_member_records bench_diff bench_output_box bench_fetch bench_run bench_page_stall bench_big_page bench_report bench_forum_list)
cmake --build build-release --target "${benches[@]}" -j"$(nproc)" >/dev/null
out=bench/RESULTS.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name of the result, then the command that makes it
runs=()
run() {
  local name=$1
  shift
  echo "running $name" >&2
  "$@" >"$tmp/$name.txt" 2>"$tmp/$name.err" || { cat "$tmp/$name.err" >&2; exit 1; }
  runs+=("$name")
}
for b in bench_code_pages bench_regex bench_member_records bench_diff bench_output_box bench_fetch; do
  run "$b" env QT_QPA_PLATFORM=offscreen ./build-release/bench/"$b"
done
run "bench_run (offscreen)" env QT_QPA_PLATFORM=offscreen ./build-release/bench/bench_run
run "bench_run (Xvfb + openbox)" bench/with-desktop.sh ./build-release/bench/bench_run
run bench_page_stall env QT_QPA_PLATFORM=offscreen ./build-release/bench/bench_page_stall
run bench_big_page env QT_QPA_PLATFORM=offscreen ./build-release/bench/bench_big_page
run bench_report ./build-release/bench/bench_report
run bench_forum_list ./build-release/bench/bench_forum_list

{
  echo "# Benchmark results"
  echo
  echo "Made by \`bench/run-all.sh\` on $(date -u +%Y-%m-%d) ($(nproc) cores, $(uname -m), load average $(cut -d' ' -f1-3 /proc/loadavg) at the end). Every baseline was measured in the same run as the figure next to it; the ratio is figure / baseline (for MB/s higher is better, for times lower is better). What each baseline is, and why it is the floor, is said at the top of each benchmark's source."
  echo
  echo "| what | ours | baseline | baseline figure | ratio |"
  echo "|---|---|---|---|---|"
  for name in "${runs[@]}"; do grep '^@@ ' "$tmp/$name.txt" | sed 's/^@@ //'; done
  for name in "${runs[@]}"; do
    echo
    echo "## $name"
    echo
    grep -v '^@@ ' "$tmp/$name.txt"
  done
  echo
  echo "## bench_big_page, before large pages went in slices"
  echo
  sed 's/^@@ //' bench/big_page_before.md
  # Figures of bench/compare-commits.sh, which builds commits of its own.
  echo
  cat bench/commit_comparisons.md
  # Runs made by hand, and what the figures above mean.
  echo
  cat bench/notes.md
} >"$out"
echo "wrote $out" >&2
