#!/usr/bin/env bash
# The include check must refuse an upward include and a sideways one
# between the two front ends: copies of the source tree with one such line
# added each fail the check and name the line.
set -euo pipefail
check="$1"
src="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

expect_refused() {
  local file="$1" line="$2" expected="$3"
  rm -rf "$work/src" && cp -r "$src" "$work/src"
  printf '%s\n' "$line" >>"$work/src/$file"
  if out="$(python3 "$check" "$work/src")"; then
    echo "not refused: $line in $file"; exit 1
  fi
  grep -qF "$expected" <<<"$out" || { echo "unexpected report for $file: $out"; exit 1; }
}

expect_refused run/extraction_run.cpp '#include "gui/main_window.h"' 'run -> gui/main_window.h'
expect_refused text/text.cpp '#include "web/fetch_url.h"' 'text -> web/fetch_url.h'
expect_refused cli/command_line.cpp '#include "gui/program.h"' 'cli -> gui/program.h'
expect_refused gui/program.cpp '#include "cli/command_line.h"' 'gui -> cli/command_line.h'
expect_refused history/report_page.cpp '#include "cli/name_output.h"' 'history -> cli/name_output.h'
expect_refused history/report_page.cpp '#include "gui/program.h"' 'history -> gui/program.h'
expect_refused store/crawl_store.cpp '#include "history/forum_history.h"' 'store -> history/forum_history.h'
echo "every forbidden include was refused"
