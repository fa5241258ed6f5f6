#!/usr/bin/env bash
# The installer, run silently (/S) under Wine in a scratch prefix: the programs, the note in
# firmware\, the Start-menu shortcuts and the uninstall entry are there, and the installed
# wqj5.exe and wqj5-updater.exe answer --version; the uninstaller (which copies itself away and
# returns at once) then removes all of it, but leaves an image the user put into firmware\.
#   installer_test.sh BUILD_DIR WINE_SH
set -u
build=$1
wine=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
export WQJ5_WINEPREFIX=$tmp/prefix
cleanup() {
  WINEPREFIX=$WQJ5_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
version=$(sed -n 's/^project(wqj5_updater VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
setup=$("$root/scripts/package-windows.sh" "$build" | sed -n 2p)
[ -f "$setup" ] || fail "no installer was built"
"$wine" "$setup" /S || fail "the installer: exit code $?"
dir="$tmp/prefix/drive_c/Program Files/wqj5-updater"
menu="$tmp/prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/TAVO WQJ-5"
for f in wqj5-updater.exe wqj5.exe wqj5-demo.exe wqj5-device-emulator.exe README.txt \
  firmware/README.txt uninstall.exe; do
  [ -f "$dir/$f" ] || fail "not installed: $f"
done
[ -f "$menu/WQJ-5 Firmware Updater.lnk" ] || fail "no Start-menu shortcut for the window"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\wqj5-updater'
"$wine" reg query "$key" /v DisplayVersion 2>/dev/null | grep -q "$version" ||
  fail "no uninstall entry with version $version"
for program in wqj5 wqj5-updater; do
  said=$("$wine" "$dir/$program.exe" --version | tr -d '\r')
  [ "$said" = "$program $version" ] || fail "installed $program.exe --version says '$said'"
done

# An image of the user's, which the uninstaller must leave.
echo image >"$dir/firmware/143.bin"
"$wine" "$dir/uninstall.exe" /S || fail "the uninstaller: exit code $?"
for _ in $(seq 120); do
  [ -e "$dir/wqj5-updater.exe" ] || [ -e "$dir/uninstall.exe" ] || break
  sleep 0.5
done
for f in wqj5-updater.exe wqj5.exe wqj5-demo.exe wqj5-device-emulator.exe README.txt \
  firmware/README.txt uninstall.exe; do
  [ ! -e "$dir/$f" ] || fail "left after uninstalling: $f"
done
[ -f "$dir/firmware/143.bin" ] || fail "the uninstaller removed the user's image"
[ ! -e "$menu" ] || fail "the Start-menu folder is left"
"$wine" reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is left"
echo PASSED
