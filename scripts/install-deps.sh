#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package that building, testing and the demo need.
# Idempotent: packages already present are skipped; the package lists are
# refreshed once, and only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libfreetype-dev libfontconfig-dev libpng-dev
  libcli11-dev nlohmann-json3-dev
  libssl-dev libzstd-dev zstd
  qt6-base-dev qt6-base-dev-tools
  ffmpeg dvgrab
  # The Debian package (make deb, make check-deb) and the checks of its
  # desktop files.
  dpkg-dev debhelper lintian mmdebstrap appstream desktop-file-utils
  # Stamp fonts: Liberation Serif is metric-compatible with the default
  # "Times New Roman" and covers Latin, Greek and Cyrillic; WenQuanYi Micro
  # Hei (about 5 MB, against 100+ MB for Noto CJK) draws the Chinese,
  # Japanese and Korean dates; DejaVu is the wide fallback for anything else.
  fonts-liberation fonts-dejavu-core fonts-wqy-microhei
  xvfb xauth
)
# `install-deps.sh fuzz`: also clang and its libFuzzer runtime (make fuzz).
if [ "${1:-}" = fuzz ]; then
  PACKAGES+=(clang libclang-rt-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
