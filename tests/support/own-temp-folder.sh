#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test program in a temporary folder of its own: TMPDIR (and
# gtest's TEST_TMPDIR) name a fresh folder, which is also the working
# folder, so no two tests can meet in a file whatever name they pick.
# A test that leaves anything there fails, naming what it left: every
# test removes what it makes.
#   own-temp-folder.sh PROGRAM [ARGUMENT...]
# The folders go under TMPDIR, else /tmp.
root=${TMPDIR:-/tmp}
# The program is started from the new folder: a relative path is made whole.
case $1 in
  /*) ;;
  */*) program=$PWD/$1; shift; set -- "$program" "$@" ;;
esac
mkdir -p "$root" || exit 1
own=$(mktemp -d "$root/test.XXXXXX") || exit 1
mkdir "$own/tmp" "$own/run" && chmod 700 "$own/run" || exit 1
# Qt keeps its runtime folder out of TMPDIR when XDG_RUNTIME_DIR names one.
(cd "$own/tmp" && TMPDIR="$own/tmp" TEST_TMPDIR="$own/tmp" XDG_RUNTIME_DIR="$own/run" exec "$@")
status=$?
left=$(cd "$own/tmp" && find . -mindepth 1 -maxdepth 3 | head -n 20)
if [ -n "$left" ]; then
  echo "own-temp-folder.sh: the test left files in its temporary folder:" >&2
  echo "$left" >&2
  [ "$status" -ne 0 ] || status=1
fi
chmod -R u+rwx "$own" 2>/dev/null
rm -rf "$own"
exit "$status"
