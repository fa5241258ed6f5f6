#!/usr/bin/env bash
# Renders the main window, the version report, the box about missing firmware images and the
# About box into build/screenshots:
#   screenshots.sh           the Linux window, under a virtual X display
#   screenshots.sh windows   wqj5-updater.exe under Wine's X driver, inside a Wine desktop on a
#                            virtual X display, against an emulated unit of the build's Wine MIDI
#                            driver; into build/screenshots/windows
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" != windows ]; then
  "$root/scripts/setup.sh" plain >/dev/null
  out="$root/build/screenshots"
  mkdir -p "$out"
  xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$root/build/plain/tools/screenshot/wqj5-screenshot" "$out"
  echo "written to $out"
  exit 0
fi

"$root/scripts/setup.sh" windows >/dev/null
build="$root/build/windows"
out="$root/build/screenshots/windows"
mkdir -p "$out"
tmp=$(mktemp -d)
# A prefix of its own on Wine's X driver; the tests' prefix stays on the null driver.
export WQJ5_WINEPREFIX="$root/build/wine-x11" WQJ5_WINE_GRAPHICS=x11 WQJ5_DRIVER_UNITS=1
unset WQJ5_FIRMWARE_DIR WQJ5_TRACE WQJ5_DRIVER_FAULTS WQJ5_DRIVER_CABLES
xvfb=
cleanup() {
  WINEPREFIX=$WQJ5_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$tmp/display" \
  >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do grep -q '^[0-9]' "$tmp/display" && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$tmp/display")"

# Every program runs in one Wine desktop, which draws the windows' frames itself (Xvfb has no
# window manager).
desktop() { "$root/scripts/wine.sh" explorer /desktop=wqj5,640x480 "$@"; }
# Writes the window titled $1 to $out/$2.png once it is open (within 30 s). The desktop starts
# the grabber and returns at once: the file tells whether it found the window.
grab() {
  rm -f "$out/$2.png"
  for _ in $(seq 15); do
    desktop "Z:$build/tests/windows/window_grab.exe" "$1" "Z:$out/$2.png" >/dev/null 2>&1 || true
    for _ in $(seq 20); do
      [ -s "$out/$2.png" ] && { echo "$out/$2.png"; return 0; }
      sleep 0.1
    done
  done
  echo "screenshots.sh: no window titled '$1'" >&2
  exit 1
}
keys() {
  xdotool windowfocus --sync "$(xdotool search --name '^wqj5 - Wine desktop$' | head -1)"
  sleep 0.3
  xdotool "$@"
  sleep 1
}

desktop "Z:$build/app/wqj5-updater.exe" >/dev/null 2>&1 &
grab 'TAVO WQJ-5 System v1.20 Updater' main-window
# A click on its title bar makes the window the desktop's active one, which the keys reach.
keys mousemove 150 10 click 1
# Version Check: Tab from Execute to Exit, the status line, Rescan Device, the stage counter and
# Version Check.
keys key Tab Tab Tab Tab Tab Return
grab 'Version Information' version-report
keys key Return
# Execute (from Version Check past the device text): the built-in images are stand-ins.
keys key Tab Tab Return
grab 'Error' missing-images
keys key Return
# The window menu's last item.
keys keydown alt
xdotool key space
sleep 0.3
xdotool keyup alt
sleep 0.5
xdotool key Up Return
grab 'About TAVO WQJ-5 Firmware Updater' about-box
keys key Return
echo "written to $out"
