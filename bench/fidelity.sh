#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Picture fidelity of the stamp under each neighbour policy, with ffmpeg as
# the independent decoder: generated 2-second clips of both systems (and any
# raw DV files named after the build folder) are stamped with the default
# date, then with date and time, and input and outputs are decoded by ffmpeg.
# Prints, per clip, stamp and policy: percent of luma samples identical
# outside the stamped macroblocks, the same outside the text box grown by two
# macroblocks, the PSNR of the stamped macroblocks against the ideal (the
# decoded input blended with the mask before any quantisation), split into
# the text (ink and outline) and the background behind it, the largest
# change of a luma sample outside the stamped macroblocks and the 8x8 luma
# blocks changed there per frame. Then what the eye sees away from the text
# (outside the box grown by two macroblocks), luma and colour apart: the
# PSNR of the worst changed 8x8 luma block and of the worst 8x8 block of a
# colour plane, the largest luma and colour changes, the colour samples
# changed by more than 8 levels, and the flattened luma and colour blocks
# (textured blocks that kept less than half their AC energy), all counted
# over the whole clip; last the largest change of a sample of the stamped
# macroblocks off the ink and outline (beside the letters).
#   usage: bench/fidelity.sh [BUILD_DIR [FILE.dv ...]]
set -euo pipefail
build=${1:-build}
shift || true
tool="$build/bench/qav-fidelity"
[ -x "$tool" ] || { echo "build $tool first (cmake --build $build --target qav-fidelity)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# name  size  rate  pix_fmt  source  filter  extra-flags
clips=(
  "testsrc2-pal    720x576 25         yuv420p testsrc2   null                     -"
  "mandelbrot-pal  720x576 25         yuv420p mandelbrot null                     +ildct"
  "noise-pal       720x576 25         yuv420p testsrc2   noise=alls=24:allf=t     -"
  "testsrc2-ntsc   720x480 30000/1001 yuv411p testsrc2   null                     -"
  "mandelbrot-ntsc 720x480 30000/1001 yuv411p mandelbrot null                     +ildct"
  "noise-ntsc      720x480 30000/1001 yuv411p testsrc2   noise=alls=24:allf=t     -"
)

header() {
  printf '%-16s %-9s %-11s %12s %12s %10s %10s %10s %6s %9s | %8s %8s %5s %5s %6s %7s %7s %6s\n' clip stamp policy \
    "same/out-MB" "same/out-box" "PSNR(MB)" "PSNR(text)" "PSNR(bg)" "max" "blocks/fr" \
    "worst-Y" "worst-C" "maxY" "maxC" "C>8" "flat-Y" "flat-C" "max-bg"
}

# Stamps one raw DV file (date, then date and time) and measures each policy.
measureClip() {
  local name=$1 dv=$2 pixfmt width height stamp timeFlag
  if [ "$(ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 "$dv")" = 576 ]; then
    pixfmt=yuv420p width=720 height=576
  else
    pixfmt=yuv411p width=720 height=480
  fi
  ff -i "$dv" -f rawvideo -pix_fmt "$pixfmt" "$work/$name.yuv"
  for stamp in date date+time; do
    timeFlag=()
    [ "$stamp" = date+time ] && timeFlag=(--time)
    "$tool" stamp "$dv" "$work/$name" "${timeFlag[@]}"
    for policy in exact keep requantise; do
      ff -i "$work/$name-$policy.dv" -f rawvideo -pix_fmt "$pixfmt" "$work/$name-$policy.yuv"
      read -r sameMb sameBox psnr psnrText psnrBg largest blocks worstY worstC maxY maxC over8 flatY flatC maxBg < <(
        "$tool" measure "$work/$name.map" "$work/$name.yuv" "$work/$name-$policy.yuv" "$width" "$height")
      printf '%-16s %-9s %-11s %11s%% %11s%% %7s dB %7s dB %7s dB %6s %9s | %5s dB %5s dB %5s %5s %6s %7s %7s %6s\n' \
        "$name" "$stamp" "$policy" "$sameMb" "$sameBox" "$psnr" "$psnrText" "$psnrBg" "$largest" "$blocks" \
        "$worstY" "$worstC" "$maxY" "$maxC" "$over8" "$flatY" "$flatC" "$maxBg"
      rm -f "$work/$name-$policy.yuv" "$work/$name-$policy.dv"
    done
  done
  rm -f "$work/$name"*
}

header
for row in "${clips[@]}"; do
  read -r name size rate pixfmt source filter flags <<<"$row"
  flagArgs=()
  [ "$flags" != "-" ] && flagArgs=(-flags "$flags")
  ff -f lavfi -i "$source=size=$size:rate=$rate" -t 2 -vf "$filter" -pix_fmt "$pixfmt" \
     "${flagArgs[@]}" -c:v dvvideo -f dv "$work/$name.dv"
  measureClip "$name" "$work/$name.dv"
done
for dv in "$@"; do
  name=$(basename "$dv" .dv)
  name=${name##*__}
  cp "$dv" "$work/$name.dv"
  measureClip "${name:0:16}" "$work/$name.dv"
done
