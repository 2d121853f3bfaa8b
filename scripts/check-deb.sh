#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the package into a clean Debian 12 chroot and checks it there:
#   scripts/check-deb.sh DIST_DIR     (make check-deb, part of make check)
# mmdebstrap makes the chroot in a scratch folder that is removed when the
# script ends, whether the checks pass or not (a folder of our own, not the
# target /dev/null: that leaves the host's /dev/null alone). Inside, apt installs the .deb
# with its dependencies from the Debian mirror (QAV_DEBIAN_MIRROR); then
# qav-cli --version must work, the demo sample must stamp, and the files a
# user expects (manual pages, completion, desktop entry, icon, metainfo) must
# be where the system looks for them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:-$here/dist}
mirror=${QAV_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${QAV_DEBIAN_SECURITY:-http://security.debian.org/debian-security}
fail() { echo "package check: $*" >&2; exit 1; }

command -v mmdebstrap >/dev/null || fail "mmdebstrap missing: run make deps"
version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
deb="$dist/qav_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "$deb not found: run make deb first"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$deb" "$scratch/qav.deb"
"$here/scripts/make-demo-sample.sh" "$scratch/sample.avi"
cat > "$scratch/inside.sh" <<'INSIDE'
set -eu
fail() { echo "package check (in the chroot): $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends /qav-check/qav.deb >/qav-check/apt.log 2>&1 ||
  { cat /qav-check/apt.log >&2; fail "apt could not install the package"; }
qav-cli --version | grep -qx "qav-cli .*" || fail "qav-cli --version printed no version"
QT_QPA_PLATFORM=offscreen qav --version >/dev/null || fail "qav --version failed (a library missing?)"
mkdir /qav-check/out
qav-cli --config /dev/null -q -o /qav-check/out /qav-check/sample.avi ||
  fail "qav-cli could not stamp the demo sample"
[ "$(stat -c %s /qav-check/out/sample.avi)" = "$(stat -c %s /qav-check/sample.avi)" ] ||
  fail "the stamped sample has another size than the input"
cmp -s /qav-check/out/sample.avi /qav-check/sample.avi && fail "the stamped sample is the input unchanged"
for f in /usr/share/man/man1/qav-cli.1.gz /usr/share/man/man1/qav.1.gz \
         /usr/share/bash-completion/completions/qav-cli /usr/share/applications/qav.desktop \
         /usr/share/icons/hicolor/scalable/apps/qav.svg /usr/share/icons/hicolor/48x48/apps/qav.png \
         /usr/share/metainfo/org.example.qav.metainfo.xml /usr/share/doc/qav/copyright; do
  [ -s "$f" ] || fail "$f is not installed"
done
[ ! -e /usr/share/doc/qav/LICENSE ] || fail "the licence is installed in the doc folder"
echo "package check: installed, qav-cli $(qav-cli --version | cut -d' ' -f2) stamped the demo sample"
INSIDE

# apt's proxy on this machine, if it has one, serves the chroot's apt too.
proxy=()
eval "$(apt-config shell http_proxy_conf Acquire::http::Proxy)"
if [ -n "${http_proxy_conf:-}" ]; then
  proxy=(--aptopt="Acquire::http::Proxy \"$http_proxy_conf\"")
fi

start=$(date +%s)
# Not --quiet: when apt fails in the chroot, its own message says why.
mmdebstrap --variant=apt "${proxy[@]}" \
  --customize-hook='mkdir "$1/qav-check"' \
  --customize-hook="copy-in $scratch/qav.deb $scratch/sample.avi $scratch/inside.sh /qav-check" \
  --customize-hook='chroot "$1" sh /qav-check/inside.sh' \
  bookworm "$scratch/chroot" \
  "deb $mirror bookworm main" "deb $mirror bookworm-updates main" "deb $security bookworm-security main" ||
  fail "failed (see above); if mmdebstrap itself failed, check the network to $mirror"
echo "package check took $(( $(date +%s) - start )) s"
[ -c /dev/null ] && [ "$(stat -c %a /dev/null)" = 666 ] || fail "/dev/null is no longer a character device open to all"
