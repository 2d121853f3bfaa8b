#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fault campaign on a built qav-cli, as a careful archivist would try it: damaged
# undo files, signals at random moments during stamping and --restore,
# concurrent runs of one input into one folder, full disks (a small tmpfs when
# mount is allowed, and ulimit -f), an unwritable folder and hostile names.
# Each trial checks the promise of its area; the summary table counts trials
# and broken promises (broken.txt in WORK says which). Needs ffmpeg.
#   bench/fault-campaign.sh QAV_CLI WORK [SCALE]
set -uo pipefail
Q=$1; W=$2; S=${3:-1}
if [ -e "$W" ] && [ ! -e "$W/.fault-campaign" ]; then echo "$W exists and is no folder of an earlier campaign" >&2; exit 2; fi
rm -rf "$W"; mkdir -p "$W"; touch "$W/.fault-campaign"; cd "$W"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=720x576:rate=25 -t 2 -metadata creation_time=2005-03-09T21:50:38 -target pal-dv -an s.dv
ff -i s.dv -c copy short.avi
ff -f lavfi -i testsrc2=size=720x576:rate=25 -t 12 -metadata creation_time=2005-03-09T21:50:38 -target pal-dv -an l.dv
ff -i l.dv -c copy long.avi
mkdir in; mv short.avi long.avi in/; touch -d '2004-05-06 07:08:09.123456789' in/short.avi in/long.avi
sha() { sha256sum < "$1" | cut -c1-64; }  # from stdin: a name with a line break is not escaped
IN_SHORT=$(sha in/short.avi); IN_LONG=$(sha in/long.avi)
declare -A RUNS BROKEN
note() { RUNS[$1]=$(( ${RUNS[$1]:-0} + 1 )); if [ "$2" != ok ]; then BROKEN[$1]=$(( ${BROKEN[$1]:-0} + 1 )); echo "BROKEN $1: $2" >> broken.txt; fi; }
hidden() { find "$1" -maxdepth 1 -name '.qav-*' | wc -l; }
C="--config /dev/null --no-progress -q"
# A restore's promise: success with the right bytes, name and time, or a failure that leaves nothing.
check_restore() {  # kind stamped undo outdir rc expect_sha name
  local kind=$1 st=$2 un=$3 R=$4 rc=$5 want=$6 name=$7
  if [ "$rc" = 0 ]; then
    if [ "$(find "$R" -mindepth 1 -printf . | wc -c)" != 1 ] || [ ! -e "$R/$name" ]; then note "$kind" "rc 0 but folder holds [$(ls -A "$R")]"; return; fi
    [ "$(sha "$R/$name")" = "$want" ] || { note "$kind" "rc 0 with wrong bytes"; return; }
    [ "$(stat -c %Y.%y "$R/$name" | cut -d. -f1)" = "$(stat -c %Y in/short.avi)" ] || [ "$want" = "$IN_LONG" ] || { note "$kind" "rc 0 with wrong mtime"; return; }
    note "$kind" ok
  else
    [ -z "$(ls -A "$R")" ] && note "$kind" ok || note "$kind" "rc $rc left [$(ls -A "$R" | tr '\n' ' ')]"
  fi
}

# --- 1. undo mutants ---
mkdir -p base; $Q $C --undo-file -o base in/short.avi >/dev/null 2>&1
U=base/short.avi.qav-undo; HL=$(python3 -c "import sys;b=open('$U','rb').read();print(b.index(b'\n\n')+2)"); SZ=$(stat -c %s $U)
n=0
mutate() { python3 - "$U" m.qav-undo "$1" "$HL" <<'PY'
import sys, random
src, dst, seed, hl = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
b = bytearray(open(src, 'rb').read()); r = random.Random(seed); k = seed % 7
if k == 0: i = r.randrange(hl); b[i] ^= 1 << r.randrange(8)                  # a header bit
elif k == 1: i = r.randrange(hl, len(b)); b[i] ^= 1 << r.randrange(8)        # a record bit
elif k == 2: b = b[:r.randrange(len(b))]                                     # cut
elif k == 3: i = r.randrange(len(b)); b[i:i] = bytes([r.randrange(256)])     # a byte inserted
elif k == 4:                                                                  # a key's letter
    lines = b[:hl].split(b'\n'); j = r.randrange(1, len(lines) - 2); L = bytearray(lines[j])
    c = r.randrange(max(1, L.find(b':'))); L[c] = ord('z') if L[c] != ord('z') else ord('y'); lines[j] = bytes(L); b = bytearray(b'\n'.join(lines)) + b[hl:]
elif k == 5:                                                                  # a header line twice
    lines = b[:hl].split(b'\n'); j = r.randrange(1, len(lines) - 3); lines.insert(j, lines[j]); b = bytearray(b'\n'.join(lines)) + b[hl:]
else: i = r.randrange(len(b)); b[i] = r.randrange(256)                       # any byte
open(dst, 'wb').write(b)
PY
}
for seed in $(seq 1 $((700 * S))); do
  mutate "$seed"; rm -rf R; mkdir R
  $Q $C --restore base/short.avi m.qav-undo -o R >/dev/null 2>&1; rc=$?
  check_restore "undo mutants" base/short.avi m.qav-undo R $rc "$IN_SHORT" short.avi
done

# --- 2. signals during stamping (INT, TERM: stop cleanly; KILL: the next run settles) ---
for i in $(seq 1 $((40 * S))); do
  for sig in INT TERM KILL; do
    rm -rf O; mkdir O
    over=""; if [ $((i % 2)) = 0 ]; then $Q $C --undo-file -o O in/long.avi >/dev/null 2>&1; over="--overwrite --time"; fi
    $Q $C --undo-file $over -o O in/long.avi >/dev/null 2>&1 & pid=$!
    sleep "0.$(printf '%03d' $((20 + RANDOM % 980)))"; kill -$sig $pid 2>/dev/null; wait $pid; rc=$?
    [ "$(sha in/long.avi)" = "$IN_LONG" ] || note "signals, stamping" "input changed"
    if [ $sig = KILL ]; then $Q $C --undo-file --skip-existing -o O in/long.avi >/dev/null 2>&1; fi
    if [ $sig != KILL ] && [ $rc != 0 ] && [ $rc != 130 ]; then note "signals, stamping" "rc $rc after SIG$sig"; continue; fi
    [ "$(hidden O)" = 0 ] || { note "signals, stamping" "temporaries left after SIG$sig: $(ls -A O | tr '\n' ' ')"; continue; }
    if [ -e O/long.avi ]; then
      [ -e O/long.avi.qav-undo ] || { note "signals, stamping" "stamped file without undo file (SIG$sig)"; continue; }
      rm -rf R; mkdir R; $Q $C --restore O/long.avi O/long.avi.qav-undo -o R >/dev/null 2>&1; rc2=$?
      [ $rc2 = 0 ] && [ "$(sha R/long.avi)" = "$IN_LONG" ] && note "signals, stamping" ok || note "signals, stamping" "pair does not restore (SIG$sig, rc $rc2)"
    else
      [ -e O/long.avi.qav-undo ] && note "signals, stamping" "undo file without stamped file" || note "signals, stamping" ok
    fi
  done
done

# --- 3. signals during restore ---
rm -rf P; mkdir P; $Q $C --undo-file -o P in/long.avi >/dev/null 2>&1
for i in $(seq 1 $((40 * S))); do
  for sig in INT TERM KILL; do
    rm -rf R; mkdir R
    $Q $C --restore P/long.avi P/long.avi.qav-undo -o R >/dev/null 2>&1 & pid=$!
    # From 20 ms on: a signal before the program has set up its handlers
    # (starting up, reading its arguments) ends it by the signal, with nothing written.
    sleep "0.$(printf '%03d' $((20 + RANDOM % 380)))"; kill -$sig $pid 2>/dev/null; wait $pid; rc=$?
    if [ $sig = KILL ]; then
      $Q $C --overwrite --restore P/long.avi P/long.avi.qav-undo -o R >/dev/null 2>&1; rc=$?
    elif [ $rc != 0 ] && [ $rc != 130 ]; then note "signals, restore" "rc $rc after SIG$sig, left [$(ls -A R | tr '\n' ' ')]"; continue; fi
    if [ $rc = 130 ]; then [ -z "$(ls -A R)" ] && note "signals, restore" ok || note "signals, restore" "left [$(ls -A R)]"; continue; fi
    check_restore "signals, restore" P/long.avi P/long.avi.qav-undo R $rc "$IN_LONG" long.avi
  done
done

# --- 4. concurrent runs of one input into one folder ---
for i in $(seq 1 $((100 * S))); do
  rm -rf O; mkdir O
  over=""; [ $((i % 2)) = 0 ] && over="--overwrite"
  $Q $C --undo-file $over -o O in/short.avi >/dev/null 2>&1 & a=$!
  $Q $C --undo-file $over --time -o O in/short.avi >/dev/null 2>&1 & b=$!
  wait $a; ra=$?; wait $b; rb=$?
  if [ -z "$over" ] && [ $ra = 0 ] && [ $rb = 0 ]; then note "concurrent runs" "both exit 0 without --overwrite"; continue; fi
  [ "$(hidden O)" = 0 ] || { note "concurrent runs" "temporaries left"; continue; }
  rm -rf R; mkdir R; $Q $C --restore O/short.avi O/short.avi.qav-undo -o R >/dev/null 2>&1; rc=$?
  [ $rc = 0 ] && [ "$(sha R/short.avi)" = "$IN_SHORT" ] && note "concurrent runs" ok || note "concurrent runs" "pair does not restore ($ra/$rb)"
done

# --- 5. full disks: a small tmpfs, and ulimit -f ---
mkdir -p small
if mount -t tmpfs -o size=20m tmpfs small 2>/dev/null; then
  for fill in 0 5 10 14 17 19; do
    rm -rf small/*; [ $fill -gt 0 ] && head -c $((fill << 20)) /dev/zero > small/fill
    $Q $C --undo-file -o small in/long.avi >/dev/null 2> err.txt; rc=$?
    if [ $rc = 0 ]; then rm -rf R; mkdir R; $Q $C --restore small/long.avi small/long.avi.qav-undo -o R >/dev/null 2>&1 && note "full disk" ok || note "full disk" "pair does not restore"; continue; fi
    [ "$(hidden small)" = 0 ] && [ ! -e small/long.avi ] && [ ! -e small/long.avi.qav-undo ] && grep -q "No space left on device\|Not enough disk space" err.txt && note "full disk" ok || note "full disk" "rc $rc: $(ls -A small | tr '\n' ' ') / $(head -c 200 err.txt)"
  done
  rm -rf small/*; $Q $C --undo-file -o P2 in/short.avi >/dev/null 2>&1 || { mkdir -p P2; $Q $C --undo-file -o P2 in/short.avi >/dev/null 2>&1; }
  for fill in 12 17 19; do
    rm -rf small/*; head -c $((fill << 20)) /dev/zero > small/fill
    $Q $C --restore P2/short.avi P2/short.avi.qav-undo -o small >/dev/null 2> err.txt; rc=$?
    [ $rc = 0 ] && { [ "$(sha small/short.avi)" = "$IN_SHORT" ] && note "full disk" ok || note "full disk" "restore wrong"; continue; }
    [ "$(hidden small)" = 0 ] && [ ! -e small/short.avi ] && grep -q "No space left on device" err.txt && note "full disk" ok || note "full disk" "restore rc $rc left $(ls -A small)"
  done
  umount small
fi
mkdir -p P3; $Q $C --undo-file -o P3 in/long.avi >/dev/null 2>&1
for kb in 100 1000 5000 20000 60000; do
  rm -rf O R; mkdir O R
  ( ulimit -f $kb; $Q $C --undo-file -o O in/long.avi >/dev/null 2> err.txt ); rc=$?
  if [ $rc = 0 ]; then  # the limit above the file's size
    ( $Q $C --restore O/long.avi O/long.avi.qav-undo -o R >/dev/null 2>&1 ) && [ "$(sha R/long.avi)" = "$IN_LONG" ] && note "full disk" ok || note "full disk" "ulimit $kb: pair does not restore"
    rm -rf R; mkdir R
  else
    [ "$(ls -A O)" = "" ] && grep -q "File too large" err.txt && note "full disk" ok || note "full disk" "ulimit $kb stamping rc $rc: $(ls -A O) $(head -c 200 err.txt)"
  fi
  ( ulimit -f $kb; $Q $C --restore P3/long.avi P3/long.avi.qav-undo -o R >/dev/null 2> err.txt ); rc=$?
  if [ $rc = 0 ]; then [ "$(sha R/long.avi)" = "$IN_LONG" ] && note "full disk" ok || note "full disk" "ulimit $kb: restore wrong"; continue; fi
  [ "$(ls -A R)" = "" ] && grep -q "Failed to write the restored file .*File too large" err.txt && note "full disk" ok || note "full disk" "ulimit $kb restore rc $rc: $(ls -A R) $(head -c 200 err.txt)"
done

# --- 6. read-only and unwritable folders, hostile names ---
$Q $C --json --undo-file -o /proc/self/fdinfo in/short.avi in/long.avi > j.txt 2>/dev/null; rc=$?
[ $rc = 2 ] && [ "$(wc -l < j.txt)" = 2 ] && grep -q "cannot be written" j.txt && note "folders and names" ok || note "folders and names" "unwritable folder rc $rc, $(wc -l < j.txt) json lines"
for name in $'a\nb.avi' '50% off.avi' $' lead\x01\xff .avi' '-dash.avi' '.hidden' "$(printf 'x%.0s' $(seq 1 242)).avi" $'tab\there.avi' '%0A.avi' 'in put.avi'; do
  rm -rf N O R; mkdir N O R; cp in/short.avi "N/$name"; touch -d '2004-05-06 07:08:09' "N/$name"
  $Q $C --undo-file -o O -- "N/$name" >/dev/null 2>&1 || { note "folders and names" "stamping '$name' failed"; continue; }
  $Q $C --restore -o R -- "O/$name" "O/$name.qav-undo" >/dev/null 2>&1 || { note "folders and names" "restore of '$name' failed"; continue; }
  [ "$(find R -mindepth 1 -printf . | wc -c)" = 1 ] && [ -e "R/$name" ] && [ "$(sha "R/$name")" = "$IN_SHORT" ] && note "folders and names" ok || note "folders and names" "name '$name' came back as [$(ls -A R)]"
done
# a user's own file named like a temporary stays
rm -rf O; mkdir O; echo mine > O/.qav-notes1; $Q $C -o O in/short.avi >/dev/null 2>&1
[ -e O/.qav-notes1 ] && note "folders and names" ok || note "folders and names" ".qav-notes1 deleted"

echo; echo "| area | runs | broken |"; echo "|---|---|---|"
for k in "undo mutants" "signals, stamping" "signals, restore" "concurrent runs" "full disk" "folders and names"; do
  echo "| $k | ${RUNS[$k]:-0} | ${BROKEN[$k]:-0} |"
done
