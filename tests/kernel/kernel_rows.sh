# The rows of the kernel's USB MIDI stack, run in the test machine (run_in_vm.sh) with $build
# the build whose programs are tested and $source the source tree. Each unit is a USB MIDI
# gadget that the kernel's snd-usb-audio binds; the emulator plays the unit on the gadget's own
# rawmidi port (the sequencer's way into a rawmidi port drops a message longer than the port's
# buffer, and the read replies are longer), so every byte the programs send and get crosses the
# kernel's USB MIDI driver and the ALSA sequencer. Each row checks what the unit received and its
# flash.
set -u
wqj5=$build/app/wqj5
emulator=$build/emulator/wqj5-device-emulator
source "$source/tests/kernel/gadget.sh"
tmp=$(mktemp -d)
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/.local/share
mkdir -p "$HOME"
unset WQJ5_TRACE
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done; }
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for f in "$tmp/out.txt" "$tmp"/unit*.log; do
    [ -f "$f" ] && { echo "--- $f"; grep -v '^received\|^sent' "$f" | tail -15; }
  done
  exit 1
}
row() { echo "row: $*"; }
source "$source/tests/e2e/expect.sh"
# The emulator of unit N on its gadget's rawmidi port, its flash kept in $tmp/flashN.bin; its
# pid in unit_pid[N].
declare -A unit_pid
start_unit() {  # start_unit N [EMULATOR OPTIONS...]
  local n=$1
  shift
  "$emulator" --rawmidi "hw:wqj5dev$n,0,1" --flash "$tmp/flash$n.bin" \
    --main-image "$tmp/good/143.bin" "$@" >"$tmp/unit$n.log" 2>&1 &
  unit_pid[$n]=$!
  pids+=($!)
  wait_for grep -q '^ready' "$tmp/unit$n.log" || fail "unit $n's emulator did not start"
}
stop_unit() {  # stop_unit N: its emulator ended; what it says of MAIN is in its log
  kill "${unit_pid[$1]}" 2>/dev/null
  wait "${unit_pid[$1]}" 2>/dev/null
}
received() { grep -c "^received  $2 " "$tmp/unit$1.log"; }  # received N LENGTH: messages of it
holds_image() { grep -q '^MAIN holds image 143' "$tmp/unit$1.log"; }

"$build/tests/e2e/write_firmware_folder" "$tmp/good" || fail "could not write the images"
export WQJ5_FIRMWARE_DIR=$tmp/good

row "one unit: list finds it, versions reads it, update writes it, verify finds it whole"
plug 1 || fail "unit 1 was not plugged in"
start_unit 1
expect_exit 0 "unit 1: input" list
grep -qF "MIDIIN2 (TAVO WQJ-5)" "$tmp/out.txt" || fail "list does not name the unit's ports"
grep -qxF "  unit 1: MAIN 1.10" "$tmp/out.txt" || fail "list does not show the unit's MAIN"
expect_exit 0 "MAIN:		1.10" versions
expect_exit 0 "updated" update --yes
[ "$(received 1 2359)" -eq 512 ] || fail "the unit received $(received 1 2359) blocks, not 512"
expect_exit 0 "verified" verify
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image"

echo "PASSED"
