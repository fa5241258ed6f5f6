#!/usr/bin/env bash
# The Debian package holds both programs, the desktop entry, the icon, the manual pages and the
# completion under /usr, and the programs it holds run from a scratch root where it is unpacked.
#   package_test.sh BUILD_DIR
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
deb=$("$root/scripts/package.sh" "$build") || { echo "FAILED: package.sh"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$deb"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
dpkg-deb -f "$deb" Package | grep -qx wqj5-updater || fail "the package is not named wqj5-updater"
dpkg-deb -f "$deb" Depends | grep -q librtmidi || fail "the package does not depend on RtMidi"
dpkg -x "$deb" "$scratch" || fail "dpkg -x"
for file in usr/bin/wqj5 usr/bin/wqj5-updater usr/share/applications/wqj5-updater.desktop \
            usr/share/icons/hicolor/scalable/apps/wqj5-updater.svg \
            usr/share/man/man1/wqj5.1 usr/share/man/man1/wqj5-updater.1 \
            usr/share/bash-completion/completions/wqj5; do
  [ -s "$scratch/$file" ] || fail "$file is not in the package"
done
"$scratch/usr/bin/wqj5" --version | grep -qx "wqj5 [0-9.]*" || fail "wqj5 --version"
"$scratch/usr/bin/wqj5-updater" --version | grep -qx "wqj5-updater [0-9.]*" ||
  fail "wqj5-updater --version"
out=$("$scratch/usr/bin/wqj5" list) || fail "wqj5 list: exit code $?"
grep -q "^MIDI services:" <<<"$out" || fail "wqj5 list printed no services"
grep -q "^Units:" <<<"$out" || fail "wqj5 list printed no units"
echo "PASSED"
