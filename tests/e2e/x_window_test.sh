#!/usr/bin/env bash
# The updater's window under Xvfb with real X key events (xdotool), against the emulated device
# on a JACK server that answers everything:
#   1. built-in stand-in images: Enter on Execute shows a box and sends nothing; Alt+Space opens
#      the window menu and Esc closes it; Tab to Exit then Enter closes the window, which ends
#      with exit code 0 (without a sanitizer's report of its own) after writing its trace;
#      nothing sent.
#   2. --firmware with a set written by another tool: Enter on Execute updates MAIN to exactly
#      that folder's 143.bin; the window menu's Save Report... then writes the report with it.
#   3. --firmware with one image of the wrong size: Enter on Execute sends nothing.
#   4. the cable pulled during the blocks (the emulator killed): the box follows within seconds.
# Prints SKIPPED where a tool is missing.
#   x_window_test.sh UPDATER EMULATOR WRITE_FIRMWARE_FOLDER
set -u
updater=$1
emulator=$2
write_folder=$3
for tool in Xvfb xdotool jackd jack_lsp; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 0; }
done

tmp=$(mktemp -d)
pids=()
# Ends the programs in the reverse order of their start (the JACK server last, so that its
# clients can close), each given 5 s before it is killed outright.
stop() {
  local pid=$1
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for log in emulator updater; do
    echo "--- $log"
    cat "$tmp/$log.log" 2>/dev/null
  done
  exit 1
}
# Waits up to 10 s (or $2 tenths of a second) for a command to succeed.
wait_for() { for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
sent_anything() { grep -q '^received' "$tmp/emulator.log"; }
alive() { kill -0 "$updater_pid" 2>/dev/null; }
ended() { for _ in $(seq 50); do alive || return 0; sleep 0.1; done; return 1; }

# One name for each build's run of this test (it runs alone): JACK keeps a slot for each server
# name, eight in all, and a server whose client was killed under it may end without giving its slot
# back; a later server of the same name takes such a slot again, one of a new name cannot.
export JACK_DEFAULT_SERVER="wqj5-xwindow-${WQJ5_SANITIZER:-plain}" JACK_NO_START_SERVER=1
# Synchronous (-S), so that a client late on a busy machine loses no messages.
jackd -S -n "$JACK_DEFAULT_SERVER" -d dummy -r 192000 -p 1024 >"$tmp/jackd.log" 2>&1 &
pids+=($!)
wait_for jack_lsp || { echo "SKIPPED: no JACK server could be started here"; exit 0; }

# Xvfb picks a free display itself and writes its number once it accepts connections;
# -noreset keeps it from resetting when its last client leaves, which refuses the clients
# that connect meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" \
  >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
wait_for grep -q '^[0-9]' "$tmp/display" || { echo "SKIPPED: Xvfb did not start"; exit 0; }
export DISPLAY=":$(head -1 "$tmp/display")"
wait_for xdotool getmouselocation || { echo "SKIPPED: Xvfb did not start"; exit 0; }

# No firmware folder of this machine's user or system is looked at, and the copy markers are the
# test's own: an updater running on this machine neither sees the test's window nor blocks it.
export XDG_DATA_HOME="$tmp/data" XDG_DATA_DIRS="$tmp/system" WQJ5_MARKER_DIR="$tmp/markers"
unset WQJ5_FIRMWARE_DIR

start_emulator() {
  "$emulator" --api jack "$@" >"$tmp/emulator.log" 2>&1 &
  emulator_pid=$!
  pids+=("$emulator_pid")
  wait_for grep -q '^ready' "$tmp/emulator.log" || fail "the emulator did not start"
}
start_updater() {
  # libxkbcommon passes strndup a buffer without a terminating zero, which strndup allows; the
  # strict string checks of the AddressSanitizer build would stop the window there.
  ASAN_OPTIONS="${ASAN_OPTIONS:-} strict_string_checks=0" "$updater" "$@" >"$tmp/updater.log" 2>&1 &
  updater_pid=$!
  pids+=("$updater_pid")
  wait_for xdotool search --onlyvisible --name 'TAVO WQJ-5 System' || fail "no window"
  window=$(xdotool search --onlyvisible --name 'TAVO WQJ-5 System' | head -1)
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  sleep 0.5
}
# The box that Execute shows, if one opened; then Enter on its OK button.
box_shown() {
  local box
  box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1)
  [ -n "$box" ] || return 1
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key Return
  sleep 0.5
}
# A picture of the window named NAME (the screen, without one), where WQJ5_SCREENSHOTS names a
# folder and xwd and ImageMagick exist.
shoot() {  # shoot FILE [NAME]
  [ -n "${WQJ5_SCREENSHOTS:-}" ] && command -v xwd >/dev/null || return 0
  sleep 1
  local id=-root
  [ -n "${2:-}" ] && id="-id $(xdotool search --onlyvisible --name "$2" | head -1)"
  xwd $id -silent | convert xwd:- "$WQJ5_SCREENSHOTS/$1.png"
}
end_session() {
  stop "$updater_pid"
  stop "$emulator_pid"
}

# 1. The built-in images are stand-ins. The window writes a trace, which it closes as it ends.
start_emulator
start_updater --trace "$tmp/trace.txt"
xdotool key --window "$window" Return  # the initial focus is on Execute
sleep 1
wait_for box_shown || fail "Enter on Execute with stand-in images showed no box"
alive || fail "the box closed the window"
sent_anything && fail "Execute with stand-in images sent something to the device"

# Alt+Space: the window menu opens, and Esc closes it.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --window "$window" alt+space
sleep 0.5
xdotool key Escape
sleep 0.5
alive || fail "Alt+Space closed the window"
sent_anything && fail "Alt+Space sent something to the device"

# Tab until Exit has the focus (the tab order starts at Execute: Execute, Exit), then Enter.
xdotool key --window "$window" Tab
sleep 0.3
xdotool key --window "$window" Return
ended || fail "Enter on Exit did not close the window"
wait "$updater_pid"
rc=$?
# Under a sanitizer the exit code also carries reports about X's and Qt's own libraries as they
# end; the program's own misuse of memory is named in the log.
[ -n "${WQJ5_SANITIZER:-}" ] || [ "$rc" -eq 0 ] || fail "the window ended with exit code $rc"
grep -q 'ERROR: AddressSanitizer' "$tmp/updater.log" && fail "the window misused memory"
grep -q '^[0-9.]* output ports:' "$tmp/trace.txt" || fail "the trace lacks the port lists"
sent_anything && fail "Enter on Exit sent something to the device"
end_session

# 2. A valid set of images in a folder of the user's choice.
"$write_folder" "$tmp/good" || fail "could not write the images"
start_emulator --main-image "$tmp/good/143.bin"
start_updater --firmware "$tmp/good"
xdotool key --window "$window" Return
# The update ends with its finish request; the window then stays open.
for _ in $(seq 600); do
  grep -q '^received .*F0 7D 00 6C 04' "$tmp/emulator.log" && break
  sleep 0.1
done
sleep 1
grep -q '^received .*F0 7D 00 6C 04' "$tmp/emulator.log" || fail "the update did not finish"
alive || fail "the window closed during the update"
# The window menu's last item, Save Report...: the file chooser takes a path and Enter, the box
# that says where the report is takes Enter; the report holds the update just made.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --window "$window" alt+space
sleep 0.5
xdotool key Up Return
wait_for xdotool search --onlyvisible --name '^Save Report$' || fail "Save Report... opened no file chooser"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "$tmp/report.txt"
shoot x-window-save-report
xdotool key Return
wait_for xdotool search --onlyvisible --name '^TAVO WQJ-5 Firmware Updater$' ||
  fail "no box said where the report is"
shoot x-window-report-saved '^TAVO WQJ-5 Firmware Updater$'
xdotool key Return
sleep 0.5
alive || fail "Save Report... closed the window"
for section in Program System "MIDI services" Ports Units History "Last traces"; do
  grep -qxF "== $section ==" "$tmp/report.txt" || fail "the report has no section $section"
done
grep -q "update  unit 1  updated" "$tmp/report.txt" || fail "the report lacks the update"
grep -q " out .* Write.*CRC-32 " "$tmp/report.txt" || fail "the report lacks the update's trace"
end_session
grep -q '^MAIN holds image 143 (1.30)' "$tmp/emulator.log" ||
  fail "MAIN does not hold the folder's 143.bin"

# 3. One image of the wrong size: nothing is sent.
"$write_folder" "$tmp/bad" 147:4096 || fail "could not write the images"
start_emulator
start_updater --firmware "$tmp/bad"
xdotool key --window "$window" Return
sleep 1
wait_for box_shown || fail "Enter on Execute with a wrong-sized image showed no box"
sent_anything && fail "Execute with a wrong-sized image sent something to the device"
end_session

# 4. The cable pulled while the blocks are written (the emulator's ports go with its process):
# the window shows the block's time-out as soon as the next wait ends, not after 32 of them.
start_emulator --main-image "$tmp/good/143.bin"
start_updater --firmware "$tmp/good"
xdotool key --window "$window" Return
for _ in $(seq 600); do
  [ "$(grep -c '^received  2359' "$tmp/emulator.log")" -ge 100 ] && break
  sleep 0.1
done
kill -9 "$emulator_pid"
pulled=$(date +%s.%N)
until box_shown; do
  python3 -c "import sys, time; sys.exit(0 if time.time() - $pulled < 60 else 1)" || break
done
shown=$(date +%s.%N)
delay=$(python3 -c "print(f'{$shown - $pulled:.1f}')")
echo "the box $delay s after the cable was pulled"
python3 -c "import sys; sys.exit(0 if $delay < 5 else 1)" ||
  fail "the box came $delay s after the cable was pulled"
alive || fail "the window closed after the cable was pulled"
end_session
echo "PASSED"
