#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Picture fidelity of the stamp under each neighbour policy, with ffmpeg as
# the independent decoder: generated 2-second clips of both systems are
# stamped with the default date, and input and outputs are decoded by ffmpeg.
# Prints, per clip and policy: percent of luma samples identical outside the
# stamped macroblocks, the same outside the text box grown by two
# macroblocks, the PSNR of the stamped macroblocks against the ideal (the
# decoded input blended with the mask before any quantisation), split into
# the text (ink and outline) and the background behind it, the largest
# change of a sample outside the stamped macroblocks and the 8x8 luma blocks
# changed there per frame.
#   usage: bench/fidelity.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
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

printf '%-16s %-11s %12s %12s %10s %10s %10s %6s %9s\n' clip policy "same/out-MB" "same/out-box" \
  "PSNR(MB)" "PSNR(text)" "PSNR(bg)" "max" "blocks/fr"
for row in "${clips[@]}"; do
  read -r name size rate pixfmt source filter flags <<<"$row"
  flagArgs=()
  [ "$flags" != "-" ] && flagArgs=(-flags "$flags")
  ff -f lavfi -i "$source=size=$size:rate=$rate" -t 2 -vf "$filter" -pix_fmt "$pixfmt" \
     "${flagArgs[@]}" -c:v dvvideo -f dv "$work/$name.dv"
  "$tool" stamp "$work/$name.dv" "$work/$name"
  ff -i "$work/$name.dv" -f rawvideo -pix_fmt "$pixfmt" "$work/$name.yuv"
  for policy in exact keep requantise; do
    ff -i "$work/$name-$policy.dv" -f rawvideo -pix_fmt "$pixfmt" "$work/$name-$policy.yuv"
    read -r sameMb sameBox psnr psnrText psnrBg largest blocks < <("$tool" measure "$work/$name.map" \
        "$work/$name.yuv" "$work/$name-$policy.yuv" "${size%x*}" "${size#*x}")
    printf '%-16s %-11s %11s%% %11s%% %7s dB %7s dB %7s dB %6s %9s\n' "$name" "$policy" "$sameMb" "$sameBox" \
      "$psnr" "$psnrText" "$psnrBg" "$largest" "$blocks"
    rm -f "$work/$name-$policy.yuv"
  done
  rm -f "$work/$name"*
done
