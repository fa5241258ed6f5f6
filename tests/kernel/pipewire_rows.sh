# PipeWire's rows of the kernel's USB MIDI stack, sourced after window_rows.sh in the test
# machine: Debian's pipewire and wireplumber started as a desktop starts them, whose MIDI bridge
# shows each port of the sequencer again as a JACK port ("Midi-Bridge:<card>:(capture_N) <port>").
# The programs reach JACK through pw-jack, as an owner with PipeWire does.
pw=$tmp/pipewire
mkdir -p "$pw/config/wireplumber/bluetooth.lua.d" "$pw/run"
chmod 755 "$tmp"
# Without logind's seat (none runs here) wireplumber 0.4 ends unless its Bluetooth monitor is
# off; a file that sorts before the one that enables everything turns it off.
echo 'bluez_monitor.enabled = false' >"$pw/config/wireplumber/bluetooth.lua.d/80-off.lua"
export XDG_CONFIG_HOME=$pw/config XDG_RUNTIME_DIR=$pw/run
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile \
  >"$pw/dbus.log" 2>&1 &
pids+=($!)
wait_for test -S "$XDG_RUNTIME_DIR/bus" || fail "the session bus did not start"
pipewire >"$pw/pipewire.log" 2>&1 &
pids+=($!)
wait_for test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start"
wireplumber >"$pw/wireplumber.log" 2>&1 &
pids+=($!)
bridge="Midi-Bridge:TAVO TAVO WQJ-5 at usb-dummy_hcd-0-1- high speed"
bridge_in="$bridge:(capture_1) TAVO WQJ-5 MIDI 2"
bridge_out="$bridge:(playback_1) TAVO WQJ-5 MIDI 2"
wait_for sh -c "pw-jack jack_lsp | grep -qxF '$bridge_in'" ||
  fail "PipeWire's bridge shows no JACK port of the unit: $(pw-jack jack_lsp 2>&1 | head -5)"

row "PipeWire beside the sequencer: the unit's ports are listed twice, and it is one unit; update --all writes it once; the report names PipeWire and its JACK"
start_unit 1
wqj5_launcher=pw-jack
expect_exit 0 "unit 1: input" list
grep -q "^  unit 2" "$tmp/out.txt" && fail "list found the unit twice"
grep -qF "(whole name \"$bridge_in\")" "$tmp/out.txt" || fail "list does not tell the bridge's ports apart"
expect_exit 0 "updated" update --all --yes
[ "$(received 1 2359)" -eq 512 ] || fail "the unit received $(received 1 2359) blocks, not 512 once"
expect_exit 0 "" report "$tmp/report.txt"
grep -q "^  PipeWire: running; libpipewire [0-9]" "$tmp/report.txt" && grep -q "^  JACK: a server answers; libjack " "$tmp/report.txt" ||
  fail "the report does not name PipeWire and its JACK: $(sed -n '/== MIDI stack/,/== Ports/p' "$tmp/report.txt")"
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image"
row "PipeWire beside the sequencer: the window finds one device, and Execute writes it once"
rm -f "$tmp/flash1.bin"
start_unit 1
launcher=(pw-jack)
open_window pipewire
execute pipewire 1
[ "$(received 1 2359)" -eq 512 ] || fail "the unit received $(received 1 2359) blocks, not 512 once"
close_window pipewire
stop_unit 1
holds_image 1 || fail "unit 1's MAIN does not hold the image"

row "PipeWire's JACK the only service: versions through the bridge's ports by their whole names; update and verify refused before anything is written, saying what to do"
start_unit 1
# The sequencer hidden from the programs, which run as a user without access to it; PipeWire,
# which opened it already, keeps its bridge.
mode=$(stat -c %a /dev/snd/seq)
chmod 600 /dev/snd/seq
chmod 777 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/pipewire-0"
user=$tmp/user
mkdir -p "$user"
chown 65534:65534 "$user"
wqj5_launcher="setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=$user XDG_DATA_HOME=$user/data pw-jack"
expect_exit 0 "MAIN:		1.30" versions --ports "$bridge_in" "$bridge_out"
grep -qF "ALSA sequencer" "$tmp/out.txt" && fail "versions reached the sequencer"
# What changes the unit: an erase (16 bytes), a block, the begin and finish requests.
changes() { grep -cE '^received +(16|2359) bytes|^received +6 bytes: F0 7D 00 6C 0[14] F7' "$tmp/unit1.log"; }
before=$(changes)
for command in "update --yes" verify; do
  # shellcheck disable=SC2086  # the launcher and the command are words
  $wqj5_launcher "$wqj5" $command --ports "$bridge_in" "$bridge_out" >"$tmp/out.txt" 2>&1
  rc=$?
  [ "$rc" -ne 0 ] || fail "$command through PipeWire's bridge succeeded"
  grep -qF "PipeWire's MIDI bridge" "$tmp/out.txt" && grep -qF "without pw-jack" "$tmp/out.txt" ||
    fail "$command does not say what to do: $(cat "$tmp/out.txt")"
done
[ "$(changes)" -eq "$before" ] || fail "the unit was sent a change"
chmod "$mode" /dev/snd/seq
wqj5_launcher=
stop_unit 1
holds_image 1 || fail "the refused update changed the unit's MAIN"
