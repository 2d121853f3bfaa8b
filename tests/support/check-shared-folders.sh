#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The last test of a run: no test changed the shared sample files, and no
# test names a fixed place under /tmp or gtest's shared TempDir(), where
# two tests running at once would meet. Tests write only into folders of
# their own (fixture::TempDir, ScratchDir, QTemporaryDir, mkdtemp).
#   check-shared-folders.sh TESTDATA SOURCE_DIR
testdata=${1:?usage: check-shared-folders.sh TESTDATA SOURCE_DIR}
source=${2:?usage: check-shared-folders.sh TESTDATA SOURCE_DIR}
status=0
if [ -f "$testdata/.listing" ]; then
  now=$(cd "$testdata" && find . -path ./.listing -prune -o -type f -printf '%P %s %T@\n' | LC_ALL=C sort)
  changed=$(printf '%s\n' "$now" | diff "$testdata/.listing" - | grep '^[<>]')
  if [ -n "$changed" ]; then
    echo "the tests changed the shared sample files in $testdata (< as made, > now):" >&2
    printf '%s\n' "$changed" >&2
    status=1
  fi
else
  echo "no $testdata/.listing: the make_samples test did not finish" >&2
  status=1
fi
fixed=$(grep -rnE '"/tmp|testing::TempDir\(\)' "$source/tests" --include='*.cpp' --include='*.h')
if [ -n "$fixed" ]; then
  echo "tests name a shared temporary place; use a folder of the test's own:" >&2
  printf '%s\n' "$fixed" >&2
  status=1
fi
exit "$status"
