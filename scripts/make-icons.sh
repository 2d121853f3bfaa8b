#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the icon's PNG sizes from packaging/icons/qav.svg (make icons); the
# PNGs are committed, so a build needs no SVG renderer. The 64 px one is also
# the window icon built into the desktop program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
command -v rsvg-convert >/dev/null || { echo "make-icons: rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/packaging/icons/qav.svg" -o "$here/packaging/icons/qav-$size.png"
done
cp "$here/packaging/icons/qav-64.png" "$here/src/app/resources/qav.png"
ls -l "$here/packaging/icons"
