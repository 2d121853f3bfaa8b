#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the sample DV files the tests use, once per build tree.
# Each script in samples.d/ adds its own files; a stamp file per script
# keeps reruns cheap.
set -euo pipefail
out=${1:?usage: make-samples.sh OUTPUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
for script in "$here"/samples.d/*.sh; do
  [ -e "$script" ] || continue
  name=$(basename "$script" .sh)
  stamp="$out/.done-$name"
  if [ -f "$stamp" ] && [ "$stamp" -nt "$script" ]; then
    continue
  fi
  (cd "$out" && bash "$script")
  touch "$stamp"
done
# What the tests may read but never change: the run's last check compares.
(cd "$out" && find . -path ./.listing -prune -o -type f -printf '%P %s %T@\n' | LC_ALL=C sort) >"$out/.listing"
