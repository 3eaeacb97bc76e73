#!/usr/bin/env bash
# Photographs the report of the demo forum for the README: twelve weekly
# crawls of a generated history of the forum "demo" (tests/history's
# make_history), written by the command line's report and shown by
# headless Chromium, scripts run, no network:
#   report-screenshot.sh BUILD_DIR OUT.png      (docs/report.png)
set -euo pipefail
build=$(realpath "${1:?build tree with make_history and command_line_probe}")
out=$(realpath -m "${2:?output png}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/history/make_history" "$work/crawls.db" demo 12 400
"$build/tests/cli/command_line_probe" 127.0.0.1:9 report --db "$work/crawls.db" --forum demo \
  --output "$work/report.html"
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # the browser's sandbox refuses root
timeout 120 chromium --headless "${sandbox[@]}" --disable-gpu --user-data-dir="$work/profile" \
  --no-first-run --disable-background-networking --disable-component-update --disable-sync \
  --host-resolver-rules="MAP * ~NOTFOUND" --proxy-server=127.0.0.1:9 --hide-scrollbars \
  --window-size=1000,1900 --screenshot="$out" "file://$work/report.html" 2>/dev/null
[ -s "$out" ] || { echo "no screenshot was made" >&2; exit 1; }
echo "wrote $out"
