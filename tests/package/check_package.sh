#!/usr/bin/env bash
# Checks the install tree and the Debian package built from a build folder:
# check_package.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

png_size() {  # width x height from a PNG's header
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"
}

check_tree() {  # ROOT: the program, the desktop entry and three icons
  local root=$1
  test -x "$root/bin/velkaro" || { echo "no program in $root/bin"; exit 1; }
  desktop-file-validate "$root/share/applications/velkaro.desktop"
  grep -qx 'Name=VelkaroV2.0' "$root/share/applications/velkaro.desktop"
  grep -qx 'Categories=Network;' "$root/share/applications/velkaro.desktop"
  for size in 128 48 32; do
    icon="$root/share/icons/hicolor/${size}x${size}/apps/velkaro.png"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || { echo "icon $icon is not ${size}x${size}"; exit 1; }
  done
}

cmake --install "$build" --prefix "$tmp/install" >/dev/null
check_tree "$tmp/install"

(cd "$build" && cpack -G DEB -B "$tmp/package" >/dev/null)
deb=$(ls "$tmp"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
# One package name a line: version constraints dropped, alternatives split.
depends_names=$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ')
# ca-certificates: libcurl only recommends it, and https pages need it to verify.
for needed in libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n libcurl4 libpcre2-16-0 libicu72 fonts-wqy-microhei \
  ca-certificates; do
  grep -qx "$needed" <<<"$depends_names" || { echo "package does not depend on $needed: $depends"; exit 1; }
done
dpkg -x "$deb" "$tmp/unpacked"
check_tree "$tmp/unpacked/usr"
echo "install tree and package are complete"
