#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-file timings: makes 20 s PAL and NTSC type II samples (testsrc2 and a
# noisy one) with ffmpeg, then times cp, cp followed by sync of the copy,
# qav-cli (also with --undo-file) and the ffmpeg transcoding route (decode, drawtext, dvvideo encode)
# on each, ROUNDS rounds alternating. Wall time to the millisecond, CPU time
# and peak RSS from /usr/bin/time. Prints medians, ratios to cp, to the synced
# cp (qav-cli flushes its output to the disk before it takes its final name,
# cp does not) and to the ffmpeg route, and frames per second.
#
#   bench/bench-files.sh [BUILD_DIR] [WORK_DIR]
#   ROUNDS=5 SECONDS_LONG=20 SYSTEMS="pal ntsc" KINDS="testsrc2 noise" QAV_CLI=path
#   CPUS=2,3 pins every command to those processors (taskset), so that a
#   shared machine's other load does not take turns with them.
#   QAV_CLI_BEFORE=path also times another qav-cli (say, an earlier build) in
#   the same rounds, for before-and-after figures from one run.
set -euo pipefail
build=${1:-build}
work=${2:-$build/bench-files}
rounds=${ROUNDS:-5}
length=${SECONDS_LONG:-20}
systems=${SYSTEMS:-pal ntsc}
kinds=${KINDS:-testsrc2 noise}
cli=${QAV_CLI:-$build/src/qav-cli}
[ -x "$cli" ] || { echo "bench-files: no $cli (build first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench-files: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
mkdir -p "$work/in" "$work/out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

make_sample() {  # system kind file
  local size rate target filter
  case $1 in
    pal) size=720x576 rate=25 target=pal-dv ;;
    ntsc) size=720x480 rate=30000/1001 target=ntsc-dv ;;
  esac
  filter=null
  [ "$2" = noise ] && filter='noise=alls=40:allf=t'
  ff -f lavfi -i "testsrc2=size=$size:rate=$rate" -f lavfi -i sine=sample_rate=48000 \
     -t "$length" -vf "$filter" -metadata creation_time=2005-03-09T21:50:38 \
     -target "$target" "$work/in/$3.dv"
  ff -i "$work/in/$3.dv" -c copy "$work/in/$3.avi"
  rm -f "$work/in/$3.dv"
}

font=$(fc-match -f '%{file}' 'Liberation Serif' 2>/dev/null || true)
# The help is read whole first: grep -q leaving early would cut the pipe (and
# pipefail make the option look missing).
help=$("$cli" --help 2>/dev/null || true)
threads_supported=0
grep -q -- '--threads' <<<"$help" && threads_supported=1
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
cores=$("${pin[@]}" nproc)

# name|command ("IN" and "OUT" are replaced per sample)
commands=("cp|cp IN OUT/" "cp, then sync|cp IN OUT/copy.avi && sync OUT/copy.avi")
add_cli() {  # label extra-options
  if [ $threads_supported = 1 ]; then
    commands+=("$1, 1 thread|$cli --config /dev/null -q --no-progress --threads 1 $2 -o OUT IN")
    [ "$cores" -gt 1 ] && commands+=("$1, $cores threads|$cli --config /dev/null -q --no-progress --threads $cores $2 -o OUT IN")
  else
    commands+=("$1|$cli --config /dev/null -q --no-progress $2 -o OUT IN")
  fi
}
if [ -n "${QAV_CLI_BEFORE:-}" ]; then
  commands+=("before: qav-cli date|$QAV_CLI_BEFORE --config /dev/null -q --no-progress -o OUT IN")
  commands+=("before: qav-cli date+time+frame|$QAV_CLI_BEFORE --config /dev/null -q --no-progress --time --time-format 8 -o OUT IN")
  before_help=$("$QAV_CLI_BEFORE" --help 2>/dev/null || true)
  if grep -q -- '--undo-file' <<<"$before_help"; then
    commands+=("before: qav-cli date, undo file, 1 thread|$QAV_CLI_BEFORE --config /dev/null -q --no-progress --threads 1 --undo-file -o OUT IN")
    [ "$cores" -gt 1 ] && commands+=("before: qav-cli date, undo file, $cores threads|$QAV_CLI_BEFORE --config /dev/null -q --no-progress --threads $cores --undo-file -o OUT IN")
  fi
fi
add_cli "qav-cli date" ""
add_cli "qav-cli date+time+frame" "--time --time-format 8"
# The cost of keeping an undo file beside each output.
grep -q -- '--undo-file' <<<"$help" && add_cli "qav-cli date, undo file" "--undo-file"
text="drawtext=text='2005-03-09':x=64:y=500:fontsize=30:fontcolor=white"
[ -n "$font" ] && text="$text:fontfile=$font"
commands+=("ffmpeg route|ffmpeg -nostdin -loglevel error -y -i IN -vf $text -c:v dvvideo -c:a copy OUT/ffmpeg.avi")

median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

printf '%s rounds, %s cores%s, %s\n' "$rounds" "$cores" "${CPUS:+ (CPUs $CPUS)}" "$(date -u '+%Y-%m-%d %H:%M UTC')"
for system in $systems; do
  for kind in $kinds; do
    name=$system-$kind
    sample=$work/in/$name.avi
    [ -f "$sample" ] || make_sample "$system" "$kind" "$name"
    # The file's own frame count: its size over a frame's would count the
    # separate audio stream's bytes as frames too (about 5 % more).
    frames=$("$cli" --info --json "$sample" 2>/dev/null | grep -o '"frames":[0-9]*' | head -n 1 | cut -d: -f2 || true)
    if [ -z "$frames" ]; then
      frame_bytes=120000
      [ "$system" = pal ] && frame_bytes=144000
      frames=$(( $(stat -c %s "$sample") / frame_bytes ))
    fi
    cat "$sample" > /dev/null  # page cache warm
    results=$work/$name.times
    : > "$results"
    for ((r = 1; r <= rounds; ++r)); do
      for i in "${!commands[@]}"; do
        cmd=${commands[$i]#*|}
        cmd=${cmd//IN/$sample}
        cmd=${cmd//OUT/$work/out}
        rm -f "$work/out/"*
        start=$(date +%s%N)
        "${pin[@]}" /usr/bin/time -f "%U %S %M" -o "$work/time.txt" bash -c "$cmd" > /dev/null 2>&1
        end=$(date +%s%N)
        echo "$i $(( (end - start) / 1000000 )) $(cat "$work/time.txt")" | awk '{printf "%s %.3f %s %s %s\n", $1, $2 / 1000, $3, $4, $5}' >> "$results"
      done
    done
    rm -f "$work/out/"*
    echo
    echo "$name.avi: $(stat -c %s "$sample") bytes, about $frames frames (medians of $rounds)"
    printf '| %-36s | %7s | %7s | %6s | %8s | %9s | %8s | %8s |\n' \
      command "wall s" "CPU s" "fps" "x cp" "x cp+sync" "ffmpeg/x" "peak RSS"
    printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' \
      "--------------------------------------" "---------" "---------" "--------" "----------" "-----------" "----------" "----------"
    cp_wall=$(awk '$1 == 0 {print $2}' "$results" | median)
    sync_wall=$(awk '$1 == 1 {print $2}' "$results" | median)
    ff_index=$(( ${#commands[@]} - 1 ))
    ff_wall=$(awk -v i=$ff_index '$1 == i {print $2}' "$results" | median)
    for i in "${!commands[@]}"; do
      wall=$(awk -v i="$i" '$1 == i {print $2}' "$results" | median)
      cpu=$(awk -v i="$i" '$1 == i {print $3 + $4}' "$results" | median)
      rss=$(awk -v i="$i" '$1 == i {print $5}' "$results" | sort -g | tail -1)
      awk -v label="${commands[$i]%%|*}" -v w="$wall" -v c="$cpu" -v f="$frames" \
          -v cw="$cp_wall" -v sw="$sync_wall" -v fw="$ff_wall" -v rss="$rss" 'BEGIN {
        printf "| %-36s | %7.3f | %7.3f | %6.0f | %8.2f | %9.2f | %8.1f | %5.1f MiB |\n",
          label, w, c, (w > 0 ? f / w : 0), (cw > 0 ? w / cw : 0), (sw > 0 ? w / sw : 0),
          (w > 0 ? fw / w : 0), rss / 1024 }'
    done
  done
done
