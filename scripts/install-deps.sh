#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: when every package is already present it does nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  qt6-translations-l10n  # Qt's own Chinese words: the dialogs' buttons
  libgl-dev
  libicu-dev libpcre2-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei
  nginx-light tinyproxy microsocks  # the proxies the tests send pages through
  xvfb xauth x11-apps imagemagick
  openbox x11-utils libnginx-mod-http-echo libnginx-mod-stream
  python3 python3-requests curl procps
  desktop-file-utils dpkg-dev xdotool
  man-db  # the package test reads the manual page with man -l
  clang libclang-rt-14-dev openssl
  ca-certificates  # only recommended by libcurl: without it no https page verifies
  libqt6sql6-sqlite libqt6sql6-psql  # Qt SQL's drivers for the crawl store (headers: qt6-base-dev)
  libpq-dev  # the store checks a PostgreSQL address's parameters as libpq reads them
  postgresql  # the store's tests start a server of their own
  chromium  # the report is tested (and its screenshot made) in headless Chromium
  systemd shellcheck  # the package test verifies the crawl timer's units (systemd-analyze) and script
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
