#!/usr/bin/env bash
# wqj5-updater.exe under Wine's X driver inside Xvfb, with real X key events (xdotool), against
# wqj5-device-emulator.exe behind the loopback cables of winewqj5.drv (Wine's own winmm):
#   1. built-in stand-in images: Enter on Execute shows the box and sends nothing; Alt+Space
#      opens the window menu and Esc closes it; its About item opens the About box; Tab then
#      Enter (on Exit) closes the window, which ends with exit code 0; nothing sent.
#   2. --firmware with a set written by another tool: Enter on Execute updates MAIN to exactly
#      that folder's 143.bin; the window menu's Save Report... then writes the report with it.
#   3. --firmware with one image of the wrong size: Enter on Execute sends nothing.
#   4. Exit (clicked) while the flash is being changed asks, and "No" (Enter) lets the update
#      finish.
#   5. Version Check shows the version report with its five lines.
#   6. the cable pulled during the blocks: the box shows the block's time-out at once.
# A scratch Wine prefix of its own uses the X driver. Prints SKIPPED where a tool is missing.
#   x_window_wine_test.sh WINE_SH UPDATER_EXE EMULATOR_EXE WRITE_FIRMWARE_FOLDER_EXE
set -u
wine=$1
updater=$2
emulator=$3
write_folder=$4
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 0; }
done
tmp=$(mktemp -d)
export WQJ5_WINEPREFIX=$tmp/prefix WQJ5_WINE_GRAPHICS=x11 WQJ5_DRIVER_CABLES=1
unset WQJ5_FIRMWARE_DIR WQJ5_TRACE WQJ5_DRIVER_FAULTS WQJ5_DRIVER_REPORT WQJ5_DRIVER_UNITS
xvfb=
cleanup() {
  WINEPREFIX=$WQJ5_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for log in emulator updater trace; do
    echo "--- $log"
    head -c 3000 "$tmp/$log.txt" 2>/dev/null
  done
  exit 1
}
win() { echo "Z:$1"; }
# Waits up to 10 s for a command to succeed.
wait_for() { for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
sent_anything() { grep -q '^received' "$tmp/emulator.txt"; }
# Wine runs a Windows program in the process it was started as.
alive() { kill -0 "$updater_pid" 2>/dev/null; }
ended() { for _ in $(seq 100); do alive || return 0; sleep 0.1; done; return 1; }
windows_titled() { xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l; }

Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" \
  >"$tmp/xvfb.txt" 2>&1 &
xvfb=$!
wait_for grep -q '^[0-9]' "$tmp/display" || { echo "SKIPPED: Xvfb did not start"; exit 0; }
export DISPLAY=":$(head -1 "$tmp/display")"
wait_for xdotool getmouselocation || { echo "SKIPPED: Xvfb did not start"; exit 0; }
# The prefix is made before anything is timed.
"$wine" cmd /c exit 0 >/dev/null 2>&1

start_emulator() {
  "$wine" "$emulator" --copy 1 "$@" >"$tmp/emulator.txt" 2>&1 &
  emulator_pid=$!
  wait_for grep -q '^ready' "$tmp/emulator.txt" || fail "the emulator did not start"
}
# Starts the window and gives it the keyboard (Xvfb has no window manager: focus, not activate).
start_updater() {
  "$wine" "$updater" --trace "$(win "$tmp/trace.txt")" "$@" >"$tmp/updater.txt" 2>&1 &
  updater_pid=$!
  wait_for xdotool search --onlyvisible --name 'TAVO WQJ-5 System' || fail "no window"
  window=$(xdotool search --onlyvisible --name 'TAVO WQJ-5 System' | head -1)
  xdotool windowfocus --sync "$window"
  sleep 0.5
}
box_open() { [ "$(windows_titled "^$1\$")" -gt 0 ]; }
# A box titled $1 is open: it gets the keyboard, and Enter presses its default button and closes
# it (Wine takes a moment to take its window off the display).
box_shown() {
  local box
  box=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
  [ -n "$box" ] || return 1
  xdotool windowfocus --sync "$box"
  sleep 0.3
  xdotool key Return
  for _ in $(seq 100); do box_open "$1" || return 0; sleep 0.1; done
  fail "Enter did not close the box '$1'"
}
# Alt+Space, with Alt held until the window menu is open.
window_menu() {
  xdotool windowfocus --sync "$window"
  sleep 0.3
  xdotool keydown alt
  xdotool key space
  sleep 0.3
  xdotool keyup alt
  sleep 0.5
}
end_session() {
  kill "$updater_pid" 2>/dev/null
  ended || fail "the window did not end"
  # Wine gives SIGINT to a console program as Ctrl-C: the emulator says what MAIN holds.
  kill -INT "$emulator_pid"
  wait_for grep -q '^MAIN holds' "$tmp/emulator.txt"
  for _ in $(seq 50); do kill -0 "$emulator_pid" 2>/dev/null || break; sleep 0.1; done
}

# 1. The built-in images are stand-ins.
start_emulator
start_updater
xdotool key Return  # the initial focus is on Execute
wait_for box_shown Error || fail "Enter on Execute with stand-in images showed no box"
alive || fail "the box closed the window"
sent_anything && fail "Execute with stand-in images sent something to the device"

# Alt+Space opens the window menu, Esc closes it; its item before the last opens the About box.
window_menu
xdotool key Escape
sleep 0.5
alive || fail "Alt+Space closed the window"
window_menu
xdotool key Up Up Return  # About, above Save Report...
wait_for box_shown 'About TAVO WQJ-5 Firmware Updater' || fail "the window menu opened no About box"
box_open Error && fail "the window menu pressed Execute"
alive || fail "the About box closed the window"
sent_anything && fail "the window menu sent something to the device"

# Tab moves the focus from Execute to Exit; Enter there closes the window.
xdotool windowfocus --sync "$window"
xdotool key Tab
sleep 0.3
xdotool key Return
ended || fail "Tab then Enter did not close the window"
wait "$updater_pid"
rc=$?
[ "$rc" -eq 0 ] || fail "the window ended with exit code $rc"
sent_anything && fail "Tab then Enter sent something to the device"
end_session

# 2. A valid set of images in a folder of the user's choice.
"$wine" "$write_folder" "$(win "$tmp/good")" || fail "could not write the images"
start_emulator --main-image "$(win "$tmp/good/143.bin")"
start_updater --firmware "$(win "$tmp/good")"
xdotool key Return
# The update ends with its finish request; the window then stays open.
for _ in $(seq 600); do
  grep -q '^received .*F0 7D 00 6C 04' "$tmp/emulator.txt" && break
  sleep 0.1
done
sleep 1
grep -q '^received .*F0 7D 00 6C 04' "$tmp/emulator.txt" || fail "the update did not finish"
alive || fail "the window closed during the update"
# The window menu's last item, Save Report...: the file chooser takes a path and Enter, the box
# that says where the report is takes Enter; the report holds the update just made.
window_menu
xdotool key Up Return
wait_for xdotool search --onlyvisible --name '^Save Report$' || fail "Save Report... opened no file chooser"
chooser=$(xdotool search --onlyvisible --name '^Save Report$' | head -1)
xdotool windowfocus --sync "$chooser"
sleep 0.5
xdotool key End shift+Home
# The dialog takes a Windows path: backslashes, not slashes.
xdotool type --delay 20 "$(win "$tmp/report.txt" | tr / '\\')"
xdotool key Return
wait_for box_shown 'TAVO WQJ-5 Firmware Updater' || fail "no box said where the report is"
alive || fail "Save Report... closed the window"
for section in Program System "MIDI services" Ports Units History "Last traces"; do
  grep -qxF "== $section ==" "$tmp/report.txt" || fail "the report has no section $section"
done
grep -q "update  unit 1  updated" "$tmp/report.txt" || fail "the report lacks the update"
grep -qiF 'C:\users\' "$tmp/report.txt" && fail "the report names the profile's folder"
end_session
grep -q '^MAIN holds image 143 (1.30)' "$tmp/emulator.txt" ||
  fail "MAIN does not hold the folder's 143.bin"

# 3. One image of the wrong size: nothing is sent.
"$wine" "$write_folder" "$(win "$tmp/bad")" 147:4096 || fail "could not write the images"
start_emulator
start_updater --firmware "$(win "$tmp/bad")"
xdotool key Return
wait_for box_shown Error || fail "Enter on Execute with a wrong-sized image showed no box"
sent_anything && fail "Execute with a wrong-sized image sent something to the device"
end_session

# 4. Exit during the flash span. One write goes unanswered: its wait keeps the span open.
start_emulator --main-image "$(win "$tmp/good/143.bin")" --fault write:noanswer:1:20
start_updater --firmware "$(win "$tmp/good")"
xdotool key Return
for _ in $(seq 300); do grep -q '^received .*F0 7D 00 6C 02' "$tmp/emulator.txt" && break; sleep 0.1; done
grep -q '^received .*F0 7D 00 6C 02' "$tmp/emulator.txt" || fail "no block was written"
# A click on Exit (its place in the window on this machine's fonts: 58 pixels left of the right
# edge, 30 above the bottom).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH - 58)) $((Y + HEIGHT - 30)) click 1
wait_for test "$(windows_titled 'TAVO WQJ-5 System')" -ge 2 || fail "Exit during the update did not ask"
alive || fail "Exit during the update closed the window"
question=$(xdotool search --onlyvisible --name 'TAVO WQJ-5 System' | grep -vx "$window" | head -1)
xdotool windowfocus --sync "$question"
sleep 0.3
xdotool key Return  # "No", the default
for _ in $(seq 600); do
  grep -q '^received .*F0 7D 00 6C 04' "$tmp/emulator.txt" && break
  sleep 0.1
done
grep -q '^received .*F0 7D 00 6C 04' "$tmp/emulator.txt" || fail "after No the update did not finish"
sleep 1
alive || fail "after No the window closed"
end_session
grep -q '^MAIN holds image 143 (1.30)' "$tmp/emulator.txt" ||
  fail "after No MAIN does not hold the folder's 143.bin"

# 5. Version Check: Tab from Execute to Exit, the status line, Rescan Device, the stage counter
# and Version Check.
start_emulator
start_updater
xdotool key Tab Tab Tab Tab Tab
sleep 0.3
xdotool key Return
wait_for box_shown 'Version Information' || fail "Version Check showed no report"
for line in 'BOOT:' 'UPDATER:' 'MAIN:' 'DSP:' 'CPLD:'; do
  grep -q "$line" "$tmp/trace.txt" || fail "the report has no line $line"
done
end_session

# 6. The cable pulled during the blocks: the send fails with the driver's word that the device
# has gone, and the window shows the block's time-out at once, not after 32 tries.
start_emulator --main-image "$(win "$tmp/good/143.bin")"
WQJ5_DRIVER_PULL=1:40 start_updater --firmware "$(win "$tmp/good")"
xdotool key Return
wait_for box_shown Error || fail "the pulled cable showed no box"
grep -q 'failed Time out error(4)' "$tmp/trace.txt" || fail "the pulled cable did not end in Time out error(4)"
delay=$(python3 -c '
import re, sys
lines = open(sys.argv[1], errors="replace").read().splitlines()
pulled = next(float(l.split()[0]) for l in lines if "has left the system" in l)
failed = next(float(l.split()[0]) for l in lines if "failed Time out error(4)" in l)
print(f"{(failed - pulled) / 1000:.2f}")' "$tmp/trace.txt")
echo "the failure $delay s after the cable was pulled"
python3 -c "import sys; sys.exit(0 if $delay < 1 else 1)" ||
  fail "the failure came $delay s after the cable was pulled"
end_session

# 7-9: the window on the driver's own units instead of the cables, as Windows' new MIDI stack
# serves it: unit 1 under new-style names beside a device of another name, a service that
# refuses long buffers over 2048 bytes (7) or every piece of a block (8), a port held by
# another program (9). With WQJ5_SCREENSHOTS set, the window and its boxes are kept as PNGs.
shot() {
  [ -n "${WQJ5_SCREENSHOTS:-}" ] || return 0
  mkdir -p "$WQJ5_SCREENSHOTS"
  "$wine" "$(dirname "$updater")/../tests/windows/window_grab.exe" "$1" \
    "$(win "$WQJ5_SCREENSHOTS/$2.png")" >/dev/null 2>&1 || true
}
# Unit 1 named as ${unit1_names:-the new stack names it}, unit 2 another device's ports.
units() {
  WQJ5_DRIVER_CABLES= WQJ5_DRIVER_UNITS=2 WQJ5_DRIVER_REPORT="$(win "$tmp/report.txt")" \
    WQJ5_DRIVER_NAMES="${unit1_names-1:WQJ-5 MIDI 1.0 In,WQJ-5 MIDI 1.0 Out;}2:Synth In,Synth Out" "$@"
}
found_by_identity() { grep -q ' in .*IdentityReply' "$tmp/trace.txt"; }
close_window() {
  kill "$updater_pid" 2>/dev/null
  ended || fail "the window did not end"
}
# 7. The unit is found by its answer to the identity request, and Execute updates it.
rm -f "$tmp/report.txt"
WQJ5_DRIVER_LONG_LIMIT=2048 WQJ5_DRIVER_MAIN_IMAGE="$(win "$tmp/good/143.bin")" \
  units start_updater --firmware "$(win "$tmp/good")"
wait_for found_by_identity || fail "the window did not ask the unit under new-style names"
sleep 1
shot 'TAVO WQJ-5 System v1.20 Updater' new-style-names-found
xdotool windowfocus --sync "$window"
xdotool key Return
for _ in $(seq 600); do grep -q ' updated$' "$tmp/trace.txt" && break; sleep 0.1; done
grep -q ' updated$' "$tmp/trace.txt" || fail "the window did not update the unit under new-style names"
shot 'TAVO WQJ-5 System v1.20 Updater' new-style-names-updated
[ "$(grep -c ' out .* WriteBlock ' "$tmp/trace.txt")" -eq 512 ] || fail "not 512 blocks"
# Exit has the focus once Execute is disabled; the ports close with the window.
xdotool windowfocus --sync "$window"
xdotool key Return
ended || fail "Exit did not close the window"
grep -q '^unit 1: MAIN holds image 143 (1.30)' "$tmp/report.txt" ||
  fail "MAIN does not hold the folder's 143.bin: $(cat "$tmp/report.txt" 2>/dev/null)"
grep -q '^unit 1: messages .*, largest 1024, refused 0$' "$tmp/report.txt" ||
  fail "a long buffer of more than 1024 bytes went out"
# 8. Every piece of a block refused: the box shows the block's time-out and the cause.
WQJ5_DRIVER_LONG_LIMIT=512 units start_updater --firmware "$(win "$tmp/good")"
wait_for found_by_identity || fail "the window did not ask the unit under new-style names"
sleep 1
xdotool windowfocus --sync "$window"
xdotool key Return
for _ in $(seq 300); do box_open Error && break; sleep 0.1; done
shot Error every-piece-refused
wait_for box_shown Error || fail "every piece refused showed no box"
grep -q 'failed Time out error(4).*MIDI service refused the messages for the unit' "$tmp/trace.txt" ||
  fail "the box does not name the cause"
[ "$(grep -c 'did not take the request' "$tmp/trace.txt")" -eq 3 ] || fail "not three refusals"
close_window
# 9. The unit's output port (under its classic names) held by another program: Execute shows
# the owner's words, and nothing is sent.
unit1_names='' WQJ5_DRIVER_HELD=1:out units start_updater --firmware "$(win "$tmp/good")"
xdotool key Return
for _ in $(seq 300); do box_open Error && break; sleep 0.1; done
shot Error port-held-elsewhere
wait_for box_shown Error || fail "a port held by another program showed no box"
grep -q '^[0-9.]* out ' "$tmp/trace.txt" && fail "a message went out though the unit's port is held elsewhere"
grep -q 'midiOutOpen: ' "$tmp/trace.txt" || fail "the trace lacks the service's words for the open"
close_window
echo PASSED
