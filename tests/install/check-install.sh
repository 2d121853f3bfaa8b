#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build tree into a scratch prefix and checks what a package
# needs: both programs, the manual pages, the desktop entry and icon, the bash
# completion and the licence; then that the installed pieces work.
#   tests/install/check-install.sh BUILD_DIR GUI(0|1)
set -euo pipefail
build=$1
gui=${2:-1}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
expect() {
  if [ ! -s "$prefix/$1" ]; then
    echo "missing after install: $1" >&2
    fail=1
  fi
}
expect bin/qav-cli
expect share/man/man1/qav-cli.1
expect share/bash-completion/completions/qav-cli
expect share/doc/qav/LICENSE
if [ "$gui" = 1 ]; then
  expect bin/qav
  expect share/man/man1/qav.1
  expect share/applications/qav.desktop
  expect share/icons/hicolor/64x64/apps/qav.png
fi
[ $fail = 0 ] || exit 1

# The installed program runs, and its manual page describes its options.
"$prefix/bin/qav-cli" --version >/dev/null
grep -q -- 'list\\-formats' "$prefix/share/man/man1/qav-cli.1" || { echo "manual page lacks --list-formats" >&2; exit 1; }
grep -q 'GNU GENERAL PUBLIC LICENSE' "$prefix/share/doc/qav/LICENSE"

# The completion offers options from the installed program's --help, and
# values for a fixed set.
complete_words() {
  bash -c '
    compopt() { :; }
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _qav_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$prefix/share/bash-completion/completions/qav-cli" "$@"
}
words=$(complete_words "$prefix/bin/qav-cli" --no-d)
[ "$words" = "--no-date" ] || { echo "completion of --no-d gave: $words" >&2; exit 1; }
words=$(complete_words "$prefix/bin/qav-cli" --mode p)
[ "$words" = "periodic" ] || { echo "completion of --mode p gave: $words" >&2; exit 1; }

if [ "$gui" = 1 ]; then
  grep -q '^Exec=qav' "$prefix/share/applications/qav.desktop"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/qav.desktop"
  fi
fi
echo "install tree complete under a scratch prefix"
