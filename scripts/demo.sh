#!/usr/bin/env bash
# Makes a PAL sample with a recording date, stamps it into demo-out/ and
# prints the job log.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mkdir -p demo-work demo-out
sample=demo-work/sample.avi
if [ ! -f "$sample" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 \
    -metadata creation_time=2005-03-09T21:50:38 -target pal-dv demo-work/sample.dv
  ffmpeg -nostdin -hide_banner -loglevel error -y -i demo-work/sample.dv -c copy "$sample"
fi
"$build/src/qav-cli" --config /dev/null -o demo-out/ "$sample"
