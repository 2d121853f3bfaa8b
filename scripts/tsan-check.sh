#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tests where threads meet (the job, the batch worker, the undo file's
# recorder and the desktop program with its worker and preview threads),
# built with ThreadSanitizer:
#   scripts/tsan-check.sh [BUILD_DIR] [JOBS]
# Qt's own libraries are not instrumented: its cross-thread calls synchronise
# through futexes ThreadSanitizer does not see, which the suppressions file
# names. Any report in our code fails the run.
set -euo pipefail
build=${1:-build-tsan}
jobs=${2:-$(nproc)}
here=$(cd "$(dirname "$0")/.." && pwd)
start=$(date +%s)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_TSAN=ON -DQAV_BUILD_MAN=OFF
gui_tests=$(cd "$here/tests/gui" && ls *_test.cpp | sed 's/\.cpp$//; s/^/test_gui_/')
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target test_job test_batch test_undo $gui_tests
"$here/tests/data/make-samples.sh" "$build/testdata" >/dev/null

export QAV_TESTDATA="$build/testdata"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$here/scripts/tsan.supp ${TSAN_OPTIONS:-}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export WINDIR="$scratch"
# A test that hangs (a deadlock) fails after this long instead of holding the run.
limit=${TSAN_TEST_SECONDS:-900}
for t in test_job test_batch test_undo; do
  echo "== $t"
  timeout -k 10 "$limit" "$build/tests/$t" --gtest_brief=1
done
for t in $gui_tests; do
  echo "== $t"
  timeout -k 10 "$limit" "$build/tests/gui/$t" -silent
done
echo "ThreadSanitizer run clean in $(( $(date +%s) - start )) s"
