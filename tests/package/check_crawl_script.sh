#!/usr/bin/env bash
# The timer's script, crawl-from-config, with a stand-in velkaro on PATH that
# records its arguments: the config is read as data (never run), the run
# gets the config's values as whole arguments, a report is written for each
# forum the run crawled and only inside the reports folder, and the script
# exits with the run's code.
# check_crawl_script.sh SCRIPT
set -euo pipefail
script=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The stand-in: logs each call (one argument a line, calls separated by
# "--end--"); the run "crawls" the forums named in $tmp/crawl-these (a
# listing changes), and a report call writes its --output.
mkdir -p "$tmp/bin" "$tmp/home/.config/velkaro" "$tmp/data dir"
cat >"$tmp/bin/velkaro" <<'FAKE'
#!/bin/bash
state=$FAKE_STATE
{ printf '%s\n' "$@"; echo --end--; } >>"$state/calls"
case $1 in
  crawls)
    forum=$5
    if grep -qxF -- "$forum" "$state/crawled" 2>/dev/null; then echo "[new crawl of $forum]"; else echo "[]"; fi ;;
  report) printf 'report of %s\n' "$5" >"$7" ;;
  --forums) cp "$state/crawl-these" "$state/crawled"; exit "${FAKE_EXIT:-0}" ;;
esac
FAKE
chmod +x "$tmp/bin/velkaro"
export PATH="$tmp/bin:$PATH" HOME="$tmp/home" FAKE_STATE="$tmp" XDG_CONFIG_HOME= XDG_DATA_HOME=
unset XDG_CONFIG_HOME XDG_DATA_HOME VELKARO_CRAWL_CONFIG
config=$tmp/home/.config/velkaro/crawl.conf

# Forum names that would break a careless script: spaces, quotes, a
# substitution, a glob, a path out of the folder, a leading dash.
cat >"$tmp/data dir/forums.txt" <<'LIST'
# the team's forums
abc
  李毅  

it's "quoted"
$(touch pwned)
*
../../escaped
-dash
LIST
printf '%s\n' abc '李毅' "it's \"quoted\"" '$(touch pwned)' '*' '../../escaped' -dash \
  >"$tmp/crawl-these"
cat >"$config" <<'CONF'
# weekly, slowly
forums = "~/../data dir/forums.txt"
database=~/../data dir/crawls.db
every=1w
options=--delay 2 --quiet $(touch pwned) *
CONF
: >"$tmp/calls"
(cd "$tmp" && bash "$script") || fail "the script exited with $?"

[ ! -e "$tmp/pwned" ] && [ ! -e "$tmp/home/pwned" ] || fail "a config value or forum name was run"
run=$(awk '/^--forums$/,/^--end--$/' "$tmp/calls")
expected=$(printf '%s\n' --forums "$tmp/home/../data dir/forums.txt" --every 1w --db \
  "$tmp/home/../data dir/crawls.db" --delay 2 --quiet '$(touch' 'pwned)' '*' --end--)
[ "$run" = "$expected" ] || fail "the run was called with: $run"
for name in abc '李毅' "it's \"quoted\"" '$(touch pwned)' '*' -dash; do
  report="$tmp/data dir/$name.html"
  [ "$(cat "$report" 2>/dev/null)" = "report of $name" ] || fail "no report of $name at $report"
done
[ "$(find "$tmp" -name '*.html' | wc -l)" -eq 6 ] || fail "reports: $(find "$tmp" -name '*.html')"
grep -qxF -- '--output' "$tmp/calls" || fail "no report call"

# Only the forums the run crawled get a report.
rm -f "$tmp/data dir/"*.html
echo abc >"$tmp/crawl-these"
: >"$tmp/crawled"
(cd "$tmp" && bash "$script") || fail "the second run exited with $?"
[ "$(find "$tmp" -name '*.html' -printf '%f\n')" = "abc.html" ] \
  || fail "reports of forums not crawled: $(find "$tmp" -name '*.html')"

# PostgreSQL: the reports go to the data folder; the run's exit code is the script's.
cat >"$config" <<'CONF'
forums=~/../data dir/forums.txt
database=postgresql://crawler@db.example.org/crawls
CONF
: >"$tmp/crawled"
set +e
(cd "$tmp" && FAKE_EXIT=3 bash "$script")
code=$?
set -e
[ "$code" -eq 3 ] || fail "the script exited with $code after a run that exited with 3"
[ -f "$tmp/home/.local/share/velkaro/reports/abc.html" ] || fail "no report in the data folder"
grep -qxF -- '1w' "$tmp/calls" || fail "every is not 1w by default"

# A config that cannot be used: one sentence, exit 2, no run.
refused() {  # CONFIG-TEXT WORDS-OF-THE-SENTENCE
  printf '%s\n' "$1" >"$config"
  : >"$tmp/calls"
  local err code
  set +e
  err=$(cd "$tmp" && bash "$script" 2>&1 >/dev/null)
  code=$?
  set -e
  [ "$code" -eq 2 ] || fail "exit $code for config: $1"
  grep -qF -- "$2" <<<"$err" || fail "for config '$1' the script said: $err"
  [ ! -s "$tmp/calls" ] || fail "velkaro was run for config: $1"
}
refused 'database=x.db' 'gives no forums=FILE'
refused 'forums=~/../data dir/forums.txt' 'gives no database=DB'
refused $'forums=a\ndatabase=b\nhost=c' 'unknown key host'
refused 'forums' 'not KEY=VALUE'
refused $'forums=/no/such/list\ndatabase=b' 'cannot be read'
rm "$config"
refused_missing=$(cd "$tmp" && bash "$script" 2>&1) && fail "no config: exit 0"
grep -qF 'no config at' <<<"$refused_missing" || fail "no config: $refused_missing"
echo "crawl-from-config reads its config as data and reports each forum crawled"
