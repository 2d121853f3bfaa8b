#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every libFuzzer target of a QAV_FUZZ build for SECONDS each, from seed
# corpora made here with ffmpeg, and prints each target's execution count.
# A finding stops the run with the fuzzer's report and its crash file.
#   fuzz/run-fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-150}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-work
mkdir -p "$work/seeds"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# One frame of each system with a recording date.
seeds=$work/seeds
if [ ! -f "$seeds/pal.dv" ]; then
  ff -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 1 \
     -metadata creation_time=2005-03-09T21:50:38 -target pal-dv -an "$seeds/pal.dv"
  ff -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 1 \
     -metadata creation_time=2005-03-09T21:50:38 -target ntsc-dv -an "$seeds/ntsc.dv"
  ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.2 \
     -metadata creation_time=2005-03-09T21:50:38 -target pal-dv "$seeds/two.dv"
  ff -i "$seeds/two.dv" -c copy "$seeds/two.avi"
fi
if [ ! -f "$seeds/two.mkv" ]; then
  # Two frames each: the seeds stay below max_len whole.
  ff -i "$seeds/two.dv" -frames:v 2 -c copy "$seeds/two.mov"
  ff -i "$seeds/two.dv" -frames:v 2 -c copy -movflags +faststart "$seeds/two-fast.mov"
  ff -i "$seeds/two.dv" -frames:v 2 -c copy "$seeds/two.mkv"
fi

corpus() {  # name: a fresh-or-kept corpus folder with the target's seeds
  local dir=$work/corpus-$1
  mkdir -p "$dir"
  case $1 in
    process_frame_fuzz)
      { printf '\001'; cat "$seeds/pal.dv"; } > "$dir/seed-pal"
      { printf '\000'; cat "$seeds/ntsc.dv"; } > "$dir/seed-ntsc" ;;
    segment_decoder_fuzz)
      # The first video segment of DIF sequence 0 (blocks 7..11).
      { printf '\000\000'; dd if="$seeds/pal.dv" bs=80 skip=7 count=5 status=none; } > "$dir/seed-segment" ;;
    frame_reader_fuzz)
      cp "$seeds/two.avi" "$dir/seed-avi" ;;
    undo_file_fuzz)
      # Real undo files: version 2 with zstd and with raw records, and version 1.
      cp "$here"/seeds/undo_file/*.qav-undo "$dir/" ;;
    quicktime_walker_fuzz)
      cp "$seeds/two.mov" "$dir/seed-mov"
      cp "$seeds/two-fast.mov" "$dir/seed-fast-mov" ;;
    matroska_walker_fuzz)
      cp "$seeds/two.mkv" "$dir/seed-mkv" ;;
  esac
  echo "$dir"
}

max_len() {
  case $1 in
    process_frame_fuzz) echo 144001 ;;
    segment_decoder_fuzz) echo 402 ;;
    settings_fuzz) echo 600 ;;
    undo_file_fuzz) echo 40000 ;;
    *) echo 400000 ;;
  esac
}

status=0
summary=()
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  dir=$(corpus "$name")
  log=$work/$name.log
  echo "== $name: $seconds s"
  if "$target" "$dir" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=20 \
       -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name-" > "$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    summary+=("$name: $runs executions in $seconds s, no finding")
  else
    status=1
    summary+=("$name: FINDING, see $log")
    tail -40 "$log"
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit $status
