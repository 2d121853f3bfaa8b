#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A sample script run without the tool it needs must fail and name the tool:
# a build machine without dvgrab or ffmpeg then fails make_samples (and every
# test that needs its files) instead of passing with those tests skipped.
# Each script runs with a PATH that holds every command but the one taken away.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail=0
without() {  # without TOOL SCRIPT: runs SCRIPT with TOOL missing
  local tool=$1 script=$2 bin="$scratch/bin-$1" work="$scratch/work-$1-$2" dir status
  if [ ! -d "$bin" ]; then
    mkdir "$bin"
    IFS=: read -r -a dirs <<<"$PATH"
    # In PATH order: a name already linked from an earlier folder is kept.
    for dir in "${dirs[@]}"; do
      [ -d "$dir" ] && ln -s "$dir"/* "$bin"/ 2>/dev/null || true
    done
    rm -f "$bin/$tool"
  fi
  mkdir "$work"
  set +e
  (cd "$work" && PATH="$bin" DVGRAB_SECONDS=5 timeout 60 "$BASH" "$here/samples.d/$script") > "$scratch/out" 2>&1
  status=$?
  set -e
  if [ "$status" = 0 ] || ! grep -q "$tool" "$scratch/out"; then
    echo "FAIL: $script without $tool ended with status $status and said:"
    cat "$scratch/out"
    fail=1
  else
    echo "$script without $tool: status $status, $(head -n 1 "$scratch/out")"
  fi
}

without dvgrab 20-dvgrab.sh
without dvgrab 40-batch-cli.sh
without ffmpeg 10-ffmpeg-basic.sh
exit $fail
