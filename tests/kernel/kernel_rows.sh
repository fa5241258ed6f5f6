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
  # The end of the last operation's trace: what the program sent and got last.
  local trace
  trace=$(ls -t "$XDG_DATA_HOME"/wqj5-updater/traces/* 2>/dev/null | head -1)
  [ -n "$trace" ] && { echo "--- $trace"; tail -12 "$trace" | cut -c1-300; }
  # Where bytes went: what each emulator sent, and what each card's ports carried.
  for f in "$tmp"/unit*.log; do
    echo "--- $f sent $(awk '$1 == "sent" {n += $2} END {print n + 0}' "$f") bytes"
  done
  grep -H "bytes" /proc/asound/card*/midi0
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

row "one unit: list finds it, versions reads it, update writes it, the report names its card"
plug 1 || fail "unit 1 was not plugged in"
start_unit 1
expect_exit 0 "unit 1: input" list
grep -qF "MIDIIN2 (TAVO WQJ-5)" "$tmp/out.txt" || fail "list does not name the unit's ports"
grep -qxF "  unit 1: MAIN 1.10" "$tmp/out.txt" || fail "list does not show the unit's MAIN"
expect_exit 0 "MAIN:		1.10" versions
expect_exit 0 "updated" update --yes --trace "$tmp/update-trace.txt"
[ "$(received 1 2359)" -eq 512 ] || fail "the unit received $(received 1 2359) blocks, not 512"
echo "block gap through the kernel: $(awk -f "$source/tests/kernel/block_gap.awk" "$tmp/update-trace.txt")"
"$wqj5" report "$tmp/report.txt" >/dev/null 2>&1 || fail "wqj5 report failed"
grep -qF "USB MIDI card 1 [WQJ5] \"TAVO WQJ-5\" (snd-usb-audio): TAVO TAVO WQJ-5 at usb-dummy_hcd.0-1, high speed; USB id 1d6b:0104; serial number WQJ5-0001" "$tmp/report.txt" ||
  fail "the report does not name the unit's card: $(grep -A8 '== MIDI stack' "$tmp/report.txt")"
grep -qF "snd-seq-midi: input buffer 4096 bytes" "$tmp/report.txt" || fail "the report does not give the sequencer's buffer"
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image"

row "the kernel's buffer for a unit's messages at its default: the read replies lose bytes, and wqj5 says what to do"
start_unit 1
"$wqj5" verify --trace "$tmp/trace.txt" >"$tmp/out.txt" 2>&1 &
verifier=$!
pids+=($verifier)
wait_for grep -q "the kernel dropped [0-9]* bytes of what the unit sent" "$tmp/trace.txt" ||
  fail "no word of the bytes the kernel dropped: $(grep service: "$tmp/trace.txt" | tail -3)"
grep -qF "input_buffer_size" "$tmp/trace.txt" || fail "the word does not say what to do"
kill "$verifier"
wait "$verifier" 2>/dev/null
grep -qF "verified" "$tmp/out.txt" && fail "a verify that lost bytes said it verified"
stop_unit 1
# As the README tells an owner: room for the unit's longest reply. The gadget is made anew, so
# that no piece of the reply cut off above is left queued in it for the next row.
echo 65536 >/sys/module/snd_seq_midi/parameters/input_buffer_size
unplug 1
remove_gadget 1
plug 1 || fail "unit 1 was not plugged in again"

row "one unit: update --verify, then verify finds it whole through the kernel"
start_unit 1
expect_exit 0 "verified" verify
expect_exit 0 "updated" update --verify --yes
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image"

row "two units: list numbers them 1 and 2, versions reads the second, update --all writes both"
plug 2 || fail "unit 2 was not plugged in"
start_unit 1
start_unit 2 --stamps 1.00,1.00,1.00,1.05,1.00,1.00
expect_exit 0 "unit 2: input" list
grep -q "^  unit 1: input" "$tmp/out.txt" || fail "list does not number the first unit 1"
expect_exit 0 "MAIN:		1.05" versions --unit 2
expect_exit 0 "updated" update --all --yes
for n in 1 2; do
  stop_unit "$n"
  holds_image "$n" || fail "unit $n's MAIN does not hold the image"
done
unplug 2

row "the cable pulled during the blocks: the update fails, and says nothing of success"
rm -f "$tmp/flash1.bin"
start_unit 1
"$wqj5" update --unit 1 --yes >"$tmp/out.txt" 2>&1 &
updater=$!
pids+=($updater)
wait_for sh -c "[ \$(grep -c '^received  2359' '$tmp/unit1.log') -ge 20 ]" || fail "the blocks did not begin"
unplug 1
wait "$updater"
rc=$?
[ "$rc" -eq 1 ] || fail "the cut update ended with exit code $rc, expected 1"
grep -qF "updated" "$tmp/out.txt" && fail "the cut update said it updated"
stop_unit 1
row "plugged back: list and versions name the unit as interrupted, and an update completes"
plug 1 || fail "unit 1 was not plugged in again"
start_unit 1
expect_exit 0 "MAIN holds no complete firmware" list
expect_exit 0 "MAIN holds no complete firmware" versions
expect_exit 0 "updated" update --yes
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image after the update"

row "a block lost although acknowledged: update --verify writes it once more"
start_unit 1 --fault write:lostwrite:1:5
expect_exit 0 "updated" update --verify --yes --trace "$tmp/trace.txt"
[ "$(grep -c "out .* WriteBlock address 0x142800 " "$tmp/trace.txt")" -eq 2 ] ||
  fail "the lost block was not written once more"
stop_unit 1
holds_image 1 || fail "update --verify left a lost block behind"

row "a late reply to a block: the update waits it out and completes"
start_unit 1 --fault write:late:1:7
expect_exit 0 "updated" update --yes
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image after a late reply"

row "another program holds the unit's port: wqj5 says so and sends nothing"
start_unit 1
card=$(sed -n 's/^ *\([0-9]*\) \[WQJ5 *\].*/\1/p' /proc/asound/cards | head -1)
amidi -p "hw:$card,0,1" -d >/dev/null 2>&1 &
holder=$!
pids+=($holder)
sleep 0.5
before=$(grep -c '^received' "$tmp/unit1.log")
"$wqj5" versions >"$tmp/out.txt" 2>&1
rc=$?
[ "$rc" -ne 0 ] || fail "versions on a port another program holds succeeded"
grep -qF "another program has the unit's port open" "$tmp/out.txt" ||
  fail "versions does not say that another program holds the port"
[ "$(grep -c '^received' "$tmp/unit1.log")" -eq "$before" ] || fail "the unit received something"
kill "$holder"
wait "$holder" 2>/dev/null
stop_unit 1
