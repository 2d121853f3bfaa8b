#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build tree into a scratch prefix and checks what a package
# needs: both programs, the manual pages, the desktop entry, icons and
# metainfo, the bash completion; that the licence stays out of the doc folder
# (a package states it in its copyright file); then that the installed pieces
# work and the desktop files pass their validators.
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
expect share/doc/qav/README.md
if [ "$gui" = 1 ]; then
  expect bin/qav
  expect share/man/man1/qav.1
  expect share/applications/qav.desktop
  expect share/icons/hicolor/scalable/apps/qav.svg
  for size in 16 22 24 32 48 64 128 256; do
    expect share/icons/hicolor/${size}x${size}/apps/qav.png
  done
  expect share/metainfo/org.example.qav.metainfo.xml
fi
if [ -e "$prefix/share/doc/qav/LICENSE" ]; then
  echo "the licence is installed in the doc folder" >&2
  fail=1
fi
[ $fail = 0 ] || exit 1

# The installed program runs, and its manual page describes its options.
"$prefix/bin/qav-cli" --version >/dev/null
grep -q -- 'list\\-formats' "$prefix/share/man/man1/qav-cli.1" || { echo "manual page lacks --list-formats" >&2; exit 1; }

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
# Inputs: the files of every container read, in any case, and no others.
inputs=$(mktemp -d)
touch "$inputs"/a.avi "$inputs"/b.MOV "$inputs"/c.mkv "$inputs"/d.dv "$inputs"/e.mp4 "$inputs"/f.txt
words=$(complete_words "$prefix/bin/qav-cli" "$inputs/" | sed 's|.*/||' | sort | tr '\n' ' ')
rm -r "$inputs"
[ "$words" = "a.avi b.MOV c.mkv d.dv e.mp4 " ] || { echo "completion of inputs gave: $words" >&2; exit 1; }

if [ "$gui" = 1 ]; then
  grep -q '^Exec=qav %F' "$prefix/share/applications/qav.desktop"
  grep -q '^MimeType=.*video/dv;' "$prefix/share/applications/qav.desktop"
  grep -q '^MimeType=.*video/x-msvideo;' "$prefix/share/applications/qav.desktop"
  grep -q '^MimeType=.*video/quicktime;' "$prefix/share/applications/qav.desktop"
  grep -q '^MimeType=.*video/x-matroska;' "$prefix/share/applications/qav.desktop"
  # The validators are part of the test: missing, they fail it (make deps).
  for tool in desktop-file-validate appstreamcli; do
    command -v $tool >/dev/null || { echo "$tool missing: install desktop-file-utils and appstream" >&2; exit 1; }
  done
  # Clean means no hint either: desktop-file-validate fails only on errors.
  notes=$(desktop-file-validate "$prefix/share/applications/qav.desktop" 2>&1) &&
    [ -z "$notes" ] || { echo "desktop-file-validate: $notes" >&2; exit 1; }
  appstreamcli validate --no-net --explain "$prefix/share/metainfo/org.example.qav.metainfo.xml"
fi
echo "install tree complete under a scratch prefix"
