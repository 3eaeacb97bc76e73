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

check_manual() {  # PAGE PROGRAM: man renders PAGE, and it names every option of PROGRAM --help
  local page=$1 program=$2 rendered option
  rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>&1) || { echo "man -l $page: $rendered"; exit 1; }
  grep -q '^NAME' <<<"$rendered" && grep -q '^OPTIONS' <<<"$rendered" \
    || { echo "the manual page has no NAME or OPTIONS: $rendered"; exit 1; }
  local options
  options=$(LC_ALL=C.UTF-8 "$program" --help | grep -oE '^  (-[^ ,]+, )*--[a-z-]+' | grep -oE -- '--[a-z-]+$')
  [ "$(wc -l <<<"$options")" -ge 10 ] || { echo "no options in $program --help"; exit 1; }
  for option in $options; do
    grep -qE -- "(^| )$option( |$)" <<<"$rendered" || { echo "the manual page lacks $option"; exit 1; }
  done
}

check_copyright() {  # FILE: Debian's machine-readable format, naming the program's terms
  local file=$1
  head -n 1 "$file" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || { echo "$file is not in the copyright format"; exit 1; }
  grep -qx 'Upstream-Name: velkaro' "$file" && grep -qx 'Files: \*' "$file" \
    && grep -q '^Copyright: [0-9]\{4\} ' "$file" && grep -q '^License: ' "$file" \
    || { echo "$file lacks a field: $(cat "$file")"; exit 1; }
}

check_tree() {  # ROOT: the program, the desktop entry, three icons, the manual page and the terms
  local root=$1
  check_program "$root/bin/velkaro"
  check_manual "$root/share/man/man1/velkaro.1.gz" "$root/bin/velkaro"
  check_copyright "$root/share/doc/velkaro/copyright"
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
