#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sample scripts that run dvgrab end even when dvgrab never does: each
# capture is bounded (DVGRAB_SECONDS) and retried a few times, then given up.
# Run with a stand-in dvgrab that hangs, each script must end within a
# bound, and the one whose file every later test needs must say it failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/work"
cat > "$scratch/bin/dvgrab" <<'STANDIN'
#!/bin/sh
exec sleep 1000
STANDIN
chmod +x "$scratch/bin/dvgrab"
: > "$scratch/work/pal.dv"
: > "$scratch/work/ntsc.dv"
export PATH="$scratch/bin:$PATH" DVGRAB_SECONDS=1
fail=0
for script in 20-dvgrab.sh 40-batch-cli.sh; do
  start=$(date +%s)
  set +e
  (cd "$scratch/work" && timeout 120 bash "$here/samples.d/$script") > "$scratch/out" 2>&1
  status=$?
  set -e
  took=$(( $(date +%s) - start ))
  if [ "$status" = 124 ]; then
    echo "FAIL: $script still ran after 120 s with a dvgrab that hangs"; fail=1; continue
  fi
  echo "$script ended after ${took} s with status $status"
  if [ "$script" = 40-batch-cli.sh ]; then
    if [ "$status" = 0 ] || ! grep -q "dvgrab could not make typei.avi" "$scratch/out"; then
      echo "FAIL: $script did not report the capture it could not make"; cat "$scratch/out"; fail=1
    fi
  fi
done
exit $fail
