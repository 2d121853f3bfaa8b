#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The undo file's size against its output's: 20 s type II clips (video only)
# that ffmpeg makes from testsrc2, clean and noisy, PAL and NTSC, stamped
# with the date and with date and time under keep and exact. Prints the
# README's table: output bytes, undo bytes and share, the original bytes the
# records hold and their share, and whether the records are compressed.
#   bench/undo-sizes.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-$build/undo-sizes}
cli=${QAV_CLI:-$build/src/qav-cli}
[ -x "$cli" ] || { echo "undo-sizes: no $cli (build first)" >&2; exit 1; }
mkdir -p "$work/in"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
echo "| clip | stamp | neighbours | output bytes | undo bytes | undo share | held bytes | held share | records |"
echo "|---|---|---|---|---|---|---|---|---|"
for system in pal ntsc; do
  for kind in testsrc2 noisy; do
    name=$system-$kind
    size=720x576 rate=25
    [ $system = ntsc ] && size=720x480 rate=30000/1001
    filter=null
    [ $kind = noisy ] && filter='noise=alls=40:allf=t'
    if [ ! -e "$work/in/$name.avi" ]; then
      ff -f lavfi -i "testsrc2=size=$size:rate=$rate" -t 20 -vf "$filter" -an \
         -metadata creation_time=2005-03-09T21:50:38 -target $system-dv "$work/in/$name.dv"
      ff -i "$work/in/$name.dv" -c copy "$work/in/$name.avi"
      rm -f "$work/in/$name.dv"
    fi
    for stamp in date date+time; do
      for policy in keep exact; do
        out=$work/out; rm -rf "$out"; mkdir -p "$out"
        extra=(); [ $stamp = date+time ] && extra=(--time)
        "$cli" --config /dev/null -q --no-progress --undo-file --neighbours $policy "${extra[@]}" \
          -o "$out" "$work/in/$name.avi"
        python3 - "$out/$name.avi" "$out/$name.avi.qav-undo" "$cli" "$name" "$stamp" "$policy" <<'PY'
import json, os, subprocess, sys
stamped, undo, cli, name, stamp, policy = sys.argv[1:]
info = json.loads(subprocess.run([cli, "--info", "--json", undo], capture_output=True, text=True).stdout)["undo_file"]
out, und, held = os.path.getsize(stamped), os.path.getsize(undo), info["held_bytes"]
print(f"| {name} | {stamp} | {policy} | {out} | {und} | {100 * und / out:.2f} % | {held} | "
      f"{100 * held / out:.2f} % | {'zstd' if info['compressed'] else 'none'} |")
PY
      done
    done
  done
done
