#!/usr/bin/env bash
# Checks the install tree and the Debian package made from the Release tree:
# check_package.sh RELEASE_DIR [SOURCE_DIR]
# A RELEASE_DIR not yet configured is configured as Release; its program is
# built when it is not up to date (one build at a time: build-release.lock).
set -euo pipefail
release=$1
source=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A release program is small: no debug information, no symbol table.
kMaxProgramBytes=$((2 * 1024 * 1024))

{
  flock 9
  [ -f "$release/CMakeCache.txt" ] || cmake -S "$source" -B "$release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$release" --target velkaro -j"$(nproc)" >/dev/null
} 9>"$source/build-release.lock"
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

check_tree() {  # ROOT: the program, the desktop entry and three icons
  local root=$1
  check_program "$root/bin/velkaro"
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
