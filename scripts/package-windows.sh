#!/usr/bin/env bash
# Builds the zip for Windows, wqj5-1.0.0.0-windows-x64.zip, and prints its path: wqj5-updater.exe
# (the window), wqj5.exe, wqj5-demo.exe, wqj5-device-emulator.exe, the README as text, and a
# folder firmware\ that says where the maker's images go. With Debian's nsis (makensis) it also
# builds the installer wqj5-updater-setup.exe from the same files and prints its path after the
# zip's.
#   package-windows.sh            from the cross build build/windows (built first)
#   package-windows.sh BUILD_DIR  from BUILD_DIR, as it is built
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-}
if [ -z "$build" ]; then
  build="$root/build/windows"
  "$root/scripts/setup.sh" windows >/dev/null
fi
build=$(cd "$build" && pwd)
version=$(sed -n 's/^project(wqj5_updater VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="wqj5-$version-windows-x64"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/firmware"
cp "$build/app/wqj5-updater.exe" "$build/app/wqj5.exe" "$build/app/wqj5-demo.exe" \
  "$build/emulator/wqj5-device-emulator.exe" "$stage/$name/"
# Without their debugging information, which only a developer's build needs.
x86_64-w64-mingw32-strip "$stage/$name/"*.exe
# Text files with Windows' line ends, so that Notepad shows their lines.
sed 's/$/\r/' "$root/README.md" >"$stage/$name/README.txt"
sed 's/$/\r/' >"$stage/$name/firmware/README.txt" <<'TEXT'
Put the maker's firmware images of the TAVO WQJ-5 here: 142.bin, 143.bin, 144.bin, 145.bin,
147.bin and 148.bin. wqj5-updater.exe and wqj5.exe take them from this folder when neither
--firmware FOLDER nor %WQJ5_FIRMWARE_DIR% names another and %LOCALAPPDATA%\wqj5-updater\firmware
holds none. This package does not carry them: without them nothing is written.
TEXT
rm -f "$build/$name.zip"
(cd "$stage" && zip -qr -X "$build/$name.zip" "$name")
echo "$build/$name.zip"
if command -v makensis >/dev/null; then
  rm -f "$build/wqj5-updater-setup.exe"
  makensis -V1 -NOCD -DSTAGE="$stage/$name" -DVERSION="$version" \
    -DOUTFILE="$build/wqj5-updater-setup.exe" "$root/scripts/windows-installer.nsi" >&2
  echo "$build/wqj5-updater-setup.exe"
fi
