#!/usr/bin/env bash
# Profiles the 400-page run of bench_run on a desktop of its own (Xvfb +
# openbox, see with-desktop.sh), as bench/PROFILE.md reports it:
#  1. perf stat counts per run: the process with `--run-only ROUNDS` less
#     the same process with `--run-only 0` (set-up alone), over ROUNDS;
#  2. perf record with DWARF call graphs; the share of each thread, and the
#     window thread's samples sorted into kinds of work (classify_samples.py).
# Needs perf (linux-perf) and the Release build in build-release.
#   usage: bench/profile-run.sh [ROUNDS]   (default 10; output in bench/out/profile)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
bin=./build-release/bench/bench_run
out=bench/out/profile
mkdir -p "$out"
command -v perf >/dev/null || { echo "perf is missing (apt-get install linux-perf)" >&2; exit 2; }
[ -x "$bin" ] || { echo "build bench_run first: cmake --build build-release --target bench_run" >&2; exit 2; }

events=task-clock,context-switches,syscalls:sys_enter_clone3,syscalls:sys_enter_poll
events+=,syscalls:sys_enter_futex,syscalls:sys_enter_writev
for n in 0 "$rounds"; do
  bench/with-desktop.sh perf stat -x, -e "$events" -o "$out/stat-$n.csv" "$bin" --run-only "$n" \
    >"$out/runs-$n.txt" 2>/dev/null
done
{
  echo "| per run of 400 pages (xcb, nginx included) | count |"
  echo "|---|---|"
  # perf stat -x, lines: value,unit,event,...
  awk -F, -v rounds="$rounds" '
    FNR == 1 { file++ }
    /^[0-9]/ { if (file == 1) base[$3] = $1; else whole[$3] = $1; order[$3] = ++n }
    END { for (e in whole) printf "| %s | %.0f |\n", e, (whole[e] - base[e]) / rounds }
  ' "$out/stat-0.csv" "$out/stat-$rounds.csv" | sort
  awk '/^run/ { s += $(NF-1); n++ } END { if (n) printf "\nmean run: %.3f s over %d runs\n", s / n, n }' \
    "$out/runs-$rounds.txt"
} | tee "$out/counts.md"

bench/with-desktop.sh perf record -F 999 --call-graph dwarf,16384 -o "$out/perf.data" \
  "$bin" --run-only "$rounds" >/dev/null 2>&1
perf report -i "$out/perf.data" --no-children --sort pid --stdio -g none 2>/dev/null |
  grep -v '^#' | grep -v '^$' >"$out/threads.txt"
sed -n 1,8p "$out/threads.txt"
main=$(grep -m1 ':bench_run' "$out/threads.txt" | awk '{print $2}' | cut -d: -f1)
perf script -i "$out/perf.data" --tid "$main" -F ip,sym,dso 2>/dev/null >"$out/main.stacks"
python3 bench/classify_samples.py "$out/main.stacks" | tee "$out/kinds.md"
