#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (make deb) from a copy of the tree, so the build
# leaves nothing in the tree or beside it, then checks it with lintian:
#   scripts/build-deb.sh [DIST_DIR]   (default: dist) -> DIST_DIR/qav_VERSION_ARCH.deb
# DEB_BUILD_OPTIONS=nocheck builds without the tests (make check has run them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(mkdir -p "${1:-$here/dist}" && cd "${1:-$here/dist}" && pwd)
work=${QAV_DEB_WORK:-$here/build-deb}
fail() { echo "make deb: $*" >&2; exit 1; }

for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || fail "$tool missing: run make deps"
done
version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
upstream=$(sed -n 's/^project(QAV VERSION \([^ ]*\) .*/\1/p' "$here/CMakeLists.txt")
[ "$version" = "$upstream" ] ||
  fail "debian/changelog is at $version, CMakeLists.txt at $upstream: add a changelog entry (dch -v $upstream)"

src="$work/qav-$version"
rm -rf "$src"
mkdir -p "$src"
tar -C "$here" --exclude-vcs --exclude='./build*' --exclude=./dist --exclude='./demo-*' \
  --exclude=./screenshots -cf - . | tar -C "$src" -xf -
rm -f "$work"/qav*_"$version"_*
(cd "$src" && dpkg-buildpackage -us -uc -b -j"${JOBS:-$(nproc)}") || fail "dpkg-buildpackage failed (log above)"
rm -f "$dist"/qav*_"$version"_*
mv "$work"/qav*_"$version"_* "$dist"/
rm -rf "$src"

changes="$dist/qav_${version}_$(dpkg --print-architecture).changes"
lintian --fail-on error,warning "$changes" || fail "lintian found errors or warnings (above)"
ls -l "$dist"/qav_"$version"_*.deb
