#!/usr/bin/env bash
# What recording a crawl costs: the command line crawls 400 member pages
# (about 130 KB each, 8,000 names) from nginx on loopback, with --db (a new
# SQLite file each round: schema, WAL, one transaction per page) and
# without, alternately, ROUNDS times. Prints each round, the medians and
# their ratio: recording may cost at most 10 % of the wall time. The runs
# with and without write the same names to a file, and the files are
# compared.
# The same process (command_line_probe: the program's command line pointed
# at a host) runs both, its start included alike.
#   bench/store_bench.sh [BUILD_DIR (default build)] [ROUNDS (default 9)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-9}
pages=400
cmake --build "$build" --target command_line_probe make_forum >/dev/null
probe=$build/tests/cli/command_line_probe
tmp=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
"$build"/tests/make_forum "$tmp/www/forum" $((pages * 20)) >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
bench/serve-forum.sh "$port" "$tmp" >/dev/null 2>&1 &
server=$!  # serve-forum.sh becomes nginx (exec): this is nginx's own pid
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
  sleep 0.05
done

# Milliseconds one crawl takes; its names go to $1.
crawl_ms() {
  local out=$1
  shift
  local start end
  start=$(date +%s%N)
  "$probe" 127.0.0.1:"$port" --forum abc --pages $pages --quiet --output "$out" "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# Four crawls a round, alternating: text without and with --db (the goal's
# ratio), and --format json without and with --db. A json crawl reads the
# member records of every page too, as recording must, so its pair shows
# what the database itself costs, apart from reading the records.
text=() textdb=() json=() jsondb=()
crawl_ms "$tmp/warm.txt" >/dev/null  # the first crawl fills the page cache
echo "round  text  text --db  json  json --db   (ms)"
for round in $(seq "$rounds"); do
  rm -f "$tmp"/crawls.db* "$tmp"/json.db*
  t=$(crawl_ms "$tmp/text.txt")
  td=$(crawl_ms "$tmp/textdb.txt" --db "$tmp/crawls.db")
  j=$(crawl_ms "$tmp/json.txt" --format json)
  jd=$(crawl_ms "$tmp/jsondb.txt" --format json --db "$tmp/json.db")
  cmp -s "$tmp/text.txt" "$tmp/textdb.txt" && cmp -s "$tmp/json.txt" "$tmp/jsondb.txt" ||
    { echo "the outputs differ" >&2; exit 1; }
  text+=("$t") textdb+=("$td") json+=("$j") jsondb+=("$jd")
  printf '%5d  %4d  %9d  %4d  %9d\n' "$round" "$t" "$td" "$j" "$jd"
done
mt=$(printf '%s\n' "${text[@]}" | median)
mtd=$(printf '%s\n' "${textdb[@]}" | median)
mj=$(printf '%s\n' "${json[@]}" | median)
mjd=$(printf '%s\n' "${jsondb[@]}" | median)
names=$("$probe" 127.0.0.1:"$port" crawls --db "$tmp/crawls.db" --format json |
  python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["names"])')
echo "medians: text $mt ms, text --db $mtd ms ($names names recorded), json $mj ms, json --db $mjd ms"
awk -v p="$mt" -v r="$mtd" 'BEGIN { printf "text --db / text: %.3f (recording costs %.1f %% of the wall time; goal: at most 10 %%)\n", r / p, (r - p) / r * 100 }'
awk -v p="$mj" -v r="$mjd" 'BEGIN { printf "json --db / json: %.3f (the database alone: %.1f %% of the wall time)\n", r / p, (r - p) / r * 100 }'
