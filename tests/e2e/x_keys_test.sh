#!/usr/bin/env bash
# Real X key events (xdotool) on the updater's window under Xvfb, against the emulated device on
# a JACK server: Alt+Space opens the window menu and Esc closes it; Tab to Exit then Enter closes
# the window. Neither sends anything to the device. Prints SKIPPED where a tool is missing.
#   x_keys_test.sh UPDATER EMULATOR
set -u
updater=$1
emulator=$2
for tool in Xvfb xdotool jackd jack_lsp; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 0; }
done

tmp=$(mktemp -d)
pids=()
# Ends the programs in the reverse order of their start (the JACK server last, so that its
# clients can close), each given 5 s before it is killed outright.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    local pid=${pids[i]}
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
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
# Waits up to 10 s for a command to succeed.
wait_for() { for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }

export JACK_DEFAULT_SERVER="wqj5-xkeys-$$" JACK_NO_START_SERVER=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 192000 -p 1024 >"$tmp/jackd.log" 2>&1 &
pids+=($!)
wait_for jack_lsp || { echo "SKIPPED: no JACK server could be started here"; exit 0; }

display=":$((50 + $$ % 400))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_for xdotool getmouselocation || { echo "SKIPPED: Xvfb did not start"; exit 0; }

"$emulator" --api jack >"$tmp/emulator.log" 2>&1 &
pids+=($!)
wait_for grep -q '^ready' "$tmp/emulator.log" || fail "the emulator did not start"

# libxkbcommon passes strndup a buffer without a terminating zero, which strndup allows; the
# strict string checks of the AddressSanitizer build would stop the window there.
ASAN_OPTIONS="${ASAN_OPTIONS:-} strict_string_checks=0" "$updater" >"$tmp/updater.log" 2>&1 &
updater_pid=$!
pids+=("$updater_pid")
wait_for xdotool search --onlyvisible --name 'TAVO WQJ-5 System' || fail "no window"
window=$(xdotool search --onlyvisible --name 'TAVO WQJ-5 System' | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.5

# Alt+Space on the initial focus: the window menu opens, and Esc closes it.
xdotool key --window "$window" alt+space
sleep 0.5
xdotool key Escape
sleep 0.5
kill -0 "$updater_pid" 2>/dev/null || fail "Alt+Space closed the window"
grep -q '^received' "$tmp/emulator.log" && fail "Alt+Space sent something to the device"

# Tab until Exit has the focus (the tab order starts at Execute: Execute, Exit), then Enter.
xdotool key --window "$window" Tab
sleep 0.3
xdotool key --window "$window" Return
for _ in $(seq 50); do kill -0 "$updater_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$updater_pid" 2>/dev/null && fail "Enter on Exit did not close the window"
grep -q '^received' "$tmp/emulator.log" && fail "Enter on Exit sent something to the device"
echo "PASSED"
