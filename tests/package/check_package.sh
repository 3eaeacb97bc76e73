#!/usr/bin/env bash
# Checks the install tree and the Debian package made from the Release tree:
# check_package.sh RELEASE_DIR [SOURCE_DIR]
# A RELEASE_DIR not yet configured is configured as Release; its program and
# manual page are built when not up to date (one build at a time: the lock
# file in RELEASE_DIR).
set -euo pipefail
release=$1
source=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A release program is small: no debug information, no symbol table.
kMaxProgramBytes=$((2 * 1024 * 1024))

mkdir -p "$release"
{
  flock 9
  [ -f "$release/CMakeCache.txt" ] || cmake -S "$source" -B "$release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$release" --target velkaro manual -j"$(nproc)" >/dev/null
} 9>"$release/build.lock"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$release/CMakeCache.txt" \
  || { echo "$release is not a Release tree"; exit 1; }

png_size() {  # width x height from a PNG's header
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"
}

check_program() {  # PROGRAM: stripped and small
  local program=$1 size
  test -x "$program" || { echo "no program $program"; exit 1; }
  if readelf -S "$program" | grep -qE '\.debug_|\.symtab'; then
    echo "$program is not stripped"; exit 1
  fi
  size=$(stat -c %s "$program")
  [ "$size" -le "$kMaxProgramBytes" ] || { echo "$program has $size bytes"; exit 1; }
}

help_options() {  # PROGRAM [SUBCOMMAND]: the long options its --help lists, one a line
  LC_ALL=C.UTF-8 "$@" --help | grep -oE '^  (-[^ ,]+, )*--[a-z-]+' | grep -oE -- '--[a-z-]+$'
}

lacks_option() {  # TEXT OPTION: whether OPTION is not a word of TEXT
  ! grep -qE -- "(^| )$2( |$)" <<<"$1"
}

# The subcommands the program's help names in its usage lines: "  velkaro crawls --db ...".
subcommands_of() {  # PROGRAM
  LC_ALL=C.UTF-8 "$1" --help | sed -nE 's/^ +velkaro ([a-z][a-z-]*) .*/\1/p' | awk '!seen[$0]++'
}

# The rendered part of COMMANDS that is about SUBCOMMAND: its heading up to the next heading.
command_part() {  # RENDERED SUBCOMMAND
  awk -v heading="   velkaro $2" '
    $0 == heading { inside = 1; next }
    inside && match($0, /^ *[^ ]/) && RLENGTH <= 4 { exit }
    inside' <<<"$1"
}

check_subcommands() {  # RENDERED PROGRAM: each subcommand's help names velkaro, the page every option
  local rendered=$1 program=$2 sub option usage subs
  subs=$(subcommands_of "$program")
  for sub in crawls export diff report prune; do
    grep -qx "$sub" <<<"$subs" || { echo "$program --help names no subcommand $sub: $subs"; exit 1; }
  done
  for sub in $subs; do
    usage=$(LC_ALL=C.UTF-8 "$program" "$sub" --help | head -n 1)
    [ "$usage" = "Usage: velkaro $sub [options]" ] || { echo "velkaro $sub --help begins: $usage"; exit 1; }
    local part options
    part=$(command_part "$rendered" "$sub")
    [ -n "$part" ] || { echo "the manual page has no part for velkaro $sub"; exit 1; }
    options=$(help_options "$program" "$sub")
    [ "$(wc -l <<<"$options")" -ge 3 ] || { echo "no options in velkaro $sub --help"; exit 1; }
    for option in $options; do
      lacks_option "$part" "$option" && { echo "the manual page lacks velkaro $sub $option"; exit 1; }
    done
  done
  return 0
}

# Every command the examples show, its continued lines joined, takes the options it uses.
check_examples() {  # RENDERED PROGRAM
  local rendered=$1 program=$2 commands command sub option
  commands=$(sed -n '/^EXAMPLES$/,/^[A-Z]/p' <<<"$rendered" | sed -e ':a' -e '/\\$/N; s/\\\n */ /; ta' \
    | sed -nE 's/^ +(velkaro .*)/\1/p')
  [ "$(wc -l <<<"$commands")" -ge 5 ] || { echo "the manual page shows few examples: $commands"; exit 1; }
  while read -r -a command; do
    sub=""
    [[ ${command[1]} == -* ]] || sub=${command[1]}
    local known
    known=$(help_options "$program" $sub)
    for option in $(printf '%s\n' "${command[@]}" | grep -E '^--[a-z-]+$'); do
      grep -qx -- "$option" <<<"$known" || { echo "an example uses velkaro $sub $option: ${command[*]}"; exit 1; }
    done
  done <<<"$commands"
}

# A database address is never broken: not across lines, not by a hyphen, not within the help.
check_addresses() {  # RENDERED PAGE
  local rendered=$1 page=$2 written shown
  written=$(gzip -dc "$page" | grep -o 'postgresql://' | wc -l)
  shown=$(grep -o 'postgresql://' <<<"$rendered" | wc -l)
  [ "$written" -ge 2 ] && [ "$shown" -eq "$written" ] \
    || { echo "the manual page writes $written addresses and shows $shown whole"; exit 1; }
  if grep 'postgresql://USER' <<<"$rendered" | grep -vE 'postgresql://USER[^ ]*/DBNAME([^A-Za-z]|$)'; then
    echo "the manual page breaks an address"; exit 1
  fi
}

check_manual() {  # PAGE PROGRAM: man renders PAGE at 80 columns, naming every option of PROGRAM
  local page=$1 program=$2 rendered option width
  rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1) || { echo "man -l $page: $rendered"; exit 1; }
  for section in NAME SYNOPSIS OPTIONS COMMANDS 'DIFF OUTPUT' 'EXIT STATUS' EXAMPLES; do
    grep -qx "$section" <<<"$rendered" || { echo "the manual page has no $section: $rendered"; exit 1; }
  done
  if grep -n -- '‐$' <<<"$rendered"; then echo "the manual page hyphenates words"; exit 1; fi
  width=$(LC_ALL=C.UTF-8 wc -L <<<"$rendered")
  [ "$width" -le 80 ] || { echo "the manual page is $width columns wide: $rendered"; exit 1; }
  local options
  options=$(help_options "$program")
  [ "$(wc -l <<<"$options")" -ge 10 ] || { echo "no options in $program --help"; exit 1; }
  for option in $options; do
    lacks_option "$rendered" "$option" && { echo "the manual page lacks $option"; exit 1; }
  done
  check_subcommands "$rendered" "$program"
  check_examples "$rendered" "$program"
  check_addresses "$rendered" "$page"
}

check_copyright() {  # FILE: Debian's machine-readable format, naming the program's terms
  local file=$1
  head -n 1 "$file" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || { echo "$file is not in the copyright format"; exit 1; }
  grep -qx 'Upstream-Name: velkaro' "$file" && grep -qx 'Files: \*' "$file" \
    && grep -q '^Copyright: [0-9]\{4\} ' "$file" && grep -q '^License: ' "$file" \
    || { echo "$file lacks a field: $(cat "$file")"; exit 1; }
}

# The hourly crawl: two user units systemd accepts (checked as they are but
# for ExecStart, pointed at the script under ROOT, and the manual page
# looked up under ROOT), and the script they run.
check_units() {  # ROOT
  local root=$1 units=$1/lib/systemd/user script=$1/lib/velkaro/crawl-from-config
  local checked
  checked=$(mktemp -d "$tmp/units.XXXXXX")
  test -x "$script" || { echo "no script $script"; exit 1; }
  shellcheck "$script"
  grep -qx 'ExecStart=/usr/lib/velkaro/crawl-from-config' "$units/velkaro-crawl.service" \
    || { echo "velkaro-crawl.service runs no /usr/lib/velkaro/crawl-from-config"; exit 1; }
  grep -qx 'OnCalendar=hourly' "$units/velkaro-crawl.timer" \
    || { echo "velkaro-crawl.timer is not hourly"; exit 1; }
  sed "s|^ExecStart=/usr/|ExecStart=$root/|" "$units/velkaro-crawl.service" >"$checked/velkaro-crawl.service"
  cp "$units/velkaro-crawl.timer" "$checked/"
  MANPATH=$root/share/man systemd-analyze verify "$checked/velkaro-crawl.service" \
    "$checked/velkaro-crawl.timer" || { echo "systemd-analyze verify refuses the crawl units"; exit 1; }
}

check_tree() {  # ROOT: the program, the desktop entry, three icons, the manual page, the README and the terms
  local root=$1
  check_units "$root"
  check_program "$root/bin/velkaro"
  check_manual "$root/share/man/man1/velkaro.1.gz" "$root/bin/velkaro"
  check_copyright "$root/share/doc/velkaro/copyright"
  cmp -s "$root/share/doc/velkaro/README.md" "$source/README.md" \
    || { echo "$root/share/doc/velkaro/README.md is not the README"; exit 1; }
  desktop-file-validate "$root/share/applications/velkaro.desktop"
  grep -qx 'Name=VelkaroV2.0' "$root/share/applications/velkaro.desktop"
  grep -qx 'Categories=Network;' "$root/share/applications/velkaro.desktop"
  for size in 128 48 32; do
    icon="$root/share/icons/hicolor/${size}x${size}/apps/velkaro.png"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || { echo "icon $icon is not ${size}x${size}"; exit 1; }
  done
}

cmake --install "$release" --prefix "$tmp/install" --strip >/dev/null
check_tree "$tmp/install"

(cd "$release" && cpack -G DEB -B "$tmp/package" >/dev/null)
deb=$(ls "$tmp"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
# One package name a line: version constraints dropped, alternatives split.
depends_names=$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ')
# ca-certificates: libcurl only recommends it, and https pages need it to verify.
for needed in libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n libcurl4 libpcre2-16-0 libicu72 \
  fonts-wqy-microhei ca-certificates; do
  grep -qx "$needed" <<<"$depends_names" || { echo "package does not depend on $needed: $depends"; exit 1; }
done
dpkg -x "$deb" "$tmp/unpacked"
check_tree "$tmp/unpacked/usr"
echo "install tree and package are complete: $(basename "$deb") $(stat -c %s "$deb") bytes," \
  "velkaro $(stat -c %s "$tmp/unpacked/usr/bin/velkaro") bytes"
