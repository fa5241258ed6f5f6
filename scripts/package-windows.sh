#!/usr/bin/env bash
# Builds the zip for Windows, wqj5-1.0.0.0-windows-x64.zip, and prints its path: wqj5.exe,
# wqj5-device-emulator.exe, the README as text, and a folder firmware\ that says where the maker's
# images go.
#   package-windows.sh            from the cross build build/windows (built first)
#   package-windows.sh BUILD_DIR  from BUILD_DIR, as it is built
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
  build="$root/build/windows"
  "$root/scripts/setup.sh" windows >/dev/null
fi
version=$(sed -n 's/^project(wqj5_updater VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="wqj5-$version-windows-x64"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/firmware"
cp "$build/app/wqj5.exe" "$build/emulator/wqj5-device-emulator.exe" "$stage/$name/"
# Text files with Windows' line ends, so that Notepad shows their lines.
sed 's/$/\r/' "$root/README.md" >"$stage/$name/README.txt"
sed 's/$/\r/' >"$stage/$name/firmware/README.txt" <<'TEXT'
Put the maker's firmware images of the TAVO WQJ-5 here: 142.bin, 143.bin, 144.bin, 145.bin,
147.bin and 148.bin. wqj5.exe takes them from this folder when neither --firmware FOLDER nor
%WQJ5_FIRMWARE_DIR% names another and %LOCALAPPDATA%\wqj5-updater\firmware holds none.
This package does not carry them: without them wqj5.exe writes nothing.
TEXT
rm -f "$build/$name.zip"
(cd "$stage" && zip -qr -X "$build/$name.zip" "$name")
echo "$build/$name.zip"
