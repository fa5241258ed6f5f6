#!/usr/bin/env bash
# The Windows zip, unpacked into a scratch folder: wqj5.exe --version and list and
# wqj5-device-emulator.exe --help run from there under Wine, and the folder firmware\ is there
# with its note.
#   package_test.sh BUILD_DIR WINE_SH
set -u
build=$1
wine=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
zip=$("$root/scripts/package-windows.sh" "$build" | head -1) || fail "no zip was built"
(cd "$tmp" && unzip -q "$zip") || fail "the zip does not unpack"
dir=$(ls -d "$tmp"/wqj5-*-windows-x64) || fail "no program folder in the zip"
[ -f "$dir/README.txt" ] || fail "no README.txt"
grep -q "142.bin" "$dir/firmware/README.txt" || fail "no note in firmware\\"
version=$("$wine" "$dir/wqj5.exe" --version | tr -d '\r')
[ "$version" = "wqj5 $(sed -n 's/^project(wqj5_updater VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ] ||
  fail "wqj5.exe --version says '$version'"
"$wine" "$dir/wqj5-updater.exe" --version | grep -q "^wqj5-updater " || fail "wqj5-updater.exe --version"
"$wine" "$dir/wqj5.exe" list >"$tmp/list.txt" 2>&1 || fail "wqj5.exe list: exit code $?"
grep -q "unit 1: input 0 (MIDIIN2 (TAVO WQJ-5))" "$tmp/list.txt" || fail "list shows no unit"
"$wine" "$dir/wqj5-device-emulator.exe" --help >"$tmp/help.txt" 2>&1 ||
  fail "wqj5-device-emulator.exe --help: exit code $?"
grep -q -- "--cable-in NAME" "$tmp/help.txt" || fail "the emulator's help is not its own"
echo PASSED
