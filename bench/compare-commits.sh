#!/usr/bin/env bash
# Builds two commits (Release, each in a worktree of its own) and compares
# their whole runs of 400 member pages against one local nginx, in pairs that
# take turns (A B, then B A, ...), so both meet the same load on a shared
# machine:
#  - the command line: velkaro --forum x --pages 400 --output FILE, its
#    wall time, CPU (task-clock, all threads) and context switches, next to
#    curl's whole command fetching the same 400 URLs on one keep-alive
#    connection, each body to /dev/null (the floor: transfer alone);
#  - the window: bench_run --run-only 3 of each commit (three runs of 400
#    pages in the real window, every name checked; the best of the three
#    counts, as bench_run keeps its best round) on one desktop (Xvfb +
#    openbox, with-desktop.sh), next to the best of three of curl's own
#    transfer times (%{time_total}) of the same URLs, in the same pair.
# Prints the median of each figure and of each pair's ratio, and in how many
# pairs B was the slower. Every baseline is checked: curl must exit 0, print
# nothing on its standard output and report one transfer per URL; both
# commits' name files must be equal and hold 8,000 names.
#   usage: bench/compare-commits.sh A B [PAIRS]   (default 8 pairs)
# COMPARE_DIR=DIR keeps the worktrees and builds in DIR for the next call
# (default: a temporary folder, removed at the end). Needs nginx, curl,
# perf, Xvfb, openbox, and ccache when present.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 A B [PAIRS]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
a=$(git -C "$here" rev-parse --short "$1")
b=$(git -C "$here" rev-parse --short "$2")
pairs=${3:-8}
pages=400
members=$((pages * 20))
for tool in nginx curl perf python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

work=${COMPARE_DIR:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  remove_work=1
else
  mkdir -p "$work"
  remove_work=0
fi
nginx_pid=""
stop() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  if [ "$remove_work" = 1 ]; then
    for c in "$a" "$b"; do git -C "$here" worktree remove --force "$work/src-$c" 2>/dev/null || true; done
    rm -rf "$work"
  fi
}
trap stop EXIT

# The forum host is built into the program: one port for both builds,
# kept in the work folder so that a kept build stays valid.
if [ -s "$work/port" ]; then
  port=$(cat "$work/port")
else
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo "$port" >"$work/port"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build() {
  local c=$1
  [ -d "$work/src-$c" ] || git -C "$here" worktree add --detach "$work/src-$c" "$c" >/dev/null
  echo "building $c" >&2
  cmake -S "$work/src-$c" -B "$work/build-$c" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DVELKARO_FORUM_HOST="127.0.0.1:$port" >/dev/null
  cmake --build "$work/build-$c" --target velkaro bench_run make_forum -j"$(nproc)" >/dev/null
}
build "$a"
build "$b"
velkaro_of() { find "$work/build-$1/src" -name velkaro -type f -perm -u+x | head -n1; }

# The forum: nginx as the tests start it, serving page N for pn=N.
forum=$work/forum
rm -rf "$forum"
mkdir -p "$forum/temp" "$forum/www/forum"
"$work/build-$b/tests/make_forum" "$forum/www/forum" "$members"
cat >"$forum/nginx.conf" <<CONF
daemon off;
master_process off;
error_log $forum/error.log;
pid $forum/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $forum/temp/body;
  proxy_temp_path $forum/temp/proxy;
  fastcgi_temp_path $forum/temp/fastcgi;
  uwsgi_temp_path $forum/temp/uwsgi;
  scgi_temp_path $forum/temp/scgi;
  types { text/html html; }
  server {
    listen 127.0.0.1:$port;
    root $forum/www;
    location = /f/like/furank { try_files /forum/\$arg_pn.html /forum/1.html; }
  }
}
CONF
nginx -p "$forum" -c "$forum/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done

# curl's config: the URLs the program asks for (forum name "x"), each body
# to /dev/null; its write-out goes to standard error, one line a transfer.
{
  echo "silent"
  echo "fail"
  for p in $(seq "$pages"); do
    echo "url = \"http://127.0.0.1:$port/f/like/furank?kw=%78&pn=$p\""
    echo 'output = "/dev/null"'
  done
} >"$work/curl.cfg"

results=$work/results.txt
: >"$results"
# Runs a command under perf stat; appends "<kind> <who> <wall s> <cpu ms> <switches>".
measure() {
  local kind=$1 who=$2
  shift 2
  local start end
  start=$(date +%s%N)
  perf stat -x, -e task-clock,context-switches -o "$work/stat.csv" "$@"
  end=$(date +%s%N)
  awk -F, -v kind="$kind" -v who="$who" -v wall="$(((end - start) / 1000))" '
    $3 == "task-clock" { cpu = $1 } $3 == "context-switches" { cs = $1 }
    END { printf "%s %s %.6f %.3f %d\n", kind, who, wall / 1e6, cpu, cs }' "$work/stat.csv" >>"$results"
}
curl_run() {
  local kind=$1 out
  out=$(measure "$kind" curl curl -q -K "$work/curl.cfg" -w '%{stderr}%{time_total}\n' 2>"$work/curl-times.txt")
  [ -z "$out" ] || { echo "baseline check failed: curl printed on its standard output" >&2; exit 1; }
  [ "$(wc -l <"$work/curl-times.txt")" = "$pages" ] ||
    { echo "baseline check failed: curl did not report one transfer per URL" >&2; exit 1; }
  awk -v kind="$kind" '{ s += $1 } END { printf "%s-transfers curl %.6f 0 0\n", kind, s }' \
    "$work/curl-times.txt" >>"$results"
}
order() { if (($1 % 2)); then echo "$a $b"; else echo "$b $a"; fi; }

echo "command line: $pairs pairs" >&2
for i in $(seq "$pairs"); do
  for c in $(order "$i"); do
    measure cli "$c" "$(velkaro_of "$c")" --forum x --pages "$pages" --output "$work/names-$c.txt" 2>/dev/null
  done
  curl_run cli
done
cmp -s "$work/names-$a.txt" "$work/names-$b.txt" ||
  { echo "check failed: the two commits wrote different names" >&2; exit 1; }
# Without --line-break every name is followed by two spaces.
[ "$(grep -o '  ' "$work/names-$a.txt" | wc -l)" = "$members" ] ||
  { echo "check failed: fewer than $members names" >&2; exit 1; }

# The window: both commits and curl on one desktop, pairs taking turns.
cat >"$work/window-pairs.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
for i in \$(seq $pairs); do
  if ((i % 2)); then order="$a $b"; else order="$b $a"; fi
  for c in \$order; do
    "$work/build-\$c/bench/bench_run" --run-only 3 2>/dev/null |
      awk -v c="\$c" '/^run / { t = \$(NF-1); if (n++ == 0 || t < best) best = t }
        END { if (n == 3) printf "window %s %s 0 0\n", c, best }' >>"$results"
  done
  best=""
  for _ in 1 2 3; do
    curl -q -K "$work/curl.cfg" -w '%{stderr}%{time_total}\n' 2>"$work/curl-times.txt" >"$work/curl-out"
    [ ! -s "$work/curl-out" ] && [ "\$(wc -l <"$work/curl-times.txt")" = "$pages" ] || exit 1
    t=\$(awk '{ s += \$1 } END { printf "%.6f", s }' "$work/curl-times.txt")
    if [ -z "\$best" ] || awk -v t="\$t" -v b="\$best" 'BEGIN { exit !(t < b) }'; then best=\$t; fi
  done
  echo "window-transfers curl \$best 0 0" >>"$results"
done
EOF
chmod +x "$work/window-pairs.sh"
echo "window: $pairs pairs" >&2
"$here/bench/with-desktop.sh" "$work/window-pairs.sh" 2>/dev/null ||
  { echo "baseline check failed: curl printed a body or missed a transfer" >&2; exit 1; }
[ "$(grep -c '^window ' "$results")" = $((2 * pairs)) ] ||
  { echo "check failed: a window run did not finish with every name in order" >&2; exit 1; }

python3 - "$results" "$a" "$b" "$pairs" <<'PY'
import statistics as st, sys
path, a, b, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
rows = [line.split() for line in open(path)]
def series(kind, who, field):
    return [float(r[field]) for r in rows if r[0] == kind and r[1] == who]
def med(xs): return st.median(xs)
def ratios(xs, ys): return [x / y for x, y in zip(xs, ys)]
print(f"{a} (A) against {b} (B), {pairs} pairs taking turns, medians; load average "
      + open('/proc/loadavg').read().split()[0])
print()
print("| command line, 400 pages | A | B | curl, whole command | A / curl | B / curl | B / A | pairs B slower |")
print("|---|---|---|---|---|---|---|---|")
for label, field, unit in (("wall", 2, "s"), ("CPU (task-clock)", 3, "ms"), ("context switches", 4, "")):
    xa, xb, xc = series("cli", a, field), series("cli", b, field), series("cli", "curl", field)
    slower = sum(1 for x, y in zip(xb, xa) if x > y)
    print(f"| {label} | {med(xa):.3f} {unit} | {med(xb):.3f} {unit} | {med(xc):.3f} {unit} | "
          f"{med(ratios(xa, xc)):.2f} | {med(ratios(xb, xc)):.2f} | {med(ratios(xb, xa)):.3f} | {slower} of {pairs} |")
wa, wb = series("window", a, 2), series("window", b, 2)
wc = series("window-transfers", "curl", 2)
slower = sum(1 for x, y in zip(wb, wa) if x > y)
print()
print("| window, 400 pages (Xvfb + openbox) | A | B | curl, its transfers | A / curl | B / curl | B / A | pairs B slower |")
print("|---|---|---|---|---|---|---|---|")
print(f"| wall | {med(wa):.3f} s | {med(wb):.3f} s | {med(wc):.3f} s | {med(ratios(wa, wc)):.2f} | "
      f"{med(ratios(wb, wc)):.2f} | {med(ratios(wb, wa)):.3f} | {slower} of {pairs} |")
spread = lambda xs: (max(xs) - min(xs)) / med(xs)
print()
print(f"spread (max - min) / median: window A {spread(wa):.2f}, B {spread(wb):.2f}, curl {spread(wc):.2f}; "
      f"command-line CPU A {spread(series('cli', a, 3)):.2f}, B {spread(series('cli', b, 3)):.2f}")
PY
