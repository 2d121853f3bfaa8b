#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the desktop program's windows, taken under a virtual X server:
#   scripts/screenshots.sh [BUILD_DIR]   (default: build) -> screenshots/*.png
# The Files page and the Log window show a batch on two generated samples.
# The user's own settings are neither read nor written.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
qav="$build/src/app/qav"
if [ ! -x "$qav" ]; then
  echo "screenshots: $qav not found; build first (make build)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/tests/data/make-samples.sh" "$build/testdata"
mkdir -p "$here/screenshots"
WINDIR="$work" xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$qav" --screenshot "$here/screenshots" "$build/testdata/pal.avi" "$build/testdata/ntsc.avi"
ls -l "$here/screenshots"
