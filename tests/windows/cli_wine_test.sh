#!/usr/bin/env bash
# wqj5.exe under Wine, through Wine's own winmm, against three emulated units of winewqj5.drv:
#   list shows the three units; versions --json reads unit 2's stamps; stand-in images are
#   refused and nothing is sent; update --firmware writes exactly that folder's 143.bin into unit
#   1, with a trace that can be read back, and neither it nor a version check sends the unit a
#   reset or a short message; update --all writes units 1 and 3 while unit 2 never
#   answers its third block (exit code 1); update --verify writes a block that was acknowledged
#   but lost once more; an update whose sends are reported done only after their answers came
#   waits for nothing; an update whose block's answer is lost still ends with the image; a
#   pulled cable's failure carries WinMM's own words and follows at once; --ports takes a unit
#   under other names (another device gets only the identity request); a second wqj5.exe on a unit being written is refused (its named mutex)
#   and sends nothing; a first Ctrl-C during the write warns, a second stops the unit (exit 130);
#   report writes every section, the units' versions and the history, without the profile's
#   folder.
#   cli_wine_test.sh WINE_SH WQJ5_EXE WRITE_FIRMWARE_FOLDER_EXE
source "$(dirname "$0")/driver_session.sh"
export WQJ5_DRIVER_UNITS=3
# Whether nothing but the program's own messages reached unit $1 when its port last closed: no
# reset (note-offs on every channel) and no short message.
nothing_else_sent() {
  [ "$(grep "^unit $1: resets " "$tmp/report.txt" | tail -1)" = "unit $1: resets 0, short messages 0" ]
}

"$wine" "$write_folder" "$(win "$tmp/good")" || fail "could not write the images"
[ -f "$tmp/good/143.bin" ] || fail "no images in $tmp/good"

run list || fail "list: exit code $?"
for unit in "unit 1: input 0 (MIDIIN2 (TAVO WQJ-5))" "unit 3: input 2 (MIDIIN2 (3) (TAVO WQJ-5 (3)))"
do
  grep -qF "$unit" "$tmp/out.txt" || fail "list does not show '$unit'"
done

run versions --json --unit 2 || fail "versions: exit code $?"
tr -d '\r' <"$tmp/out.txt" | python3 -c '
import json, sys
report = json.load(sys.stdin)
assert report["unit"] == 2, report
main = [c for c in report["components"] if c["name"] == "MAIN"][0]
assert main["device"] == "1.10", main
' || fail "versions --json did not read unit 2's stamps"

rm -f "$tmp/report.txt"
run update --yes
rc=$?
[ "$rc" -eq 2 ] || fail "update with stand-in images: exit code $rc, expected 2"
grep -q "No firmware images are installed" "$tmp/err.txt" || fail "stand-ins were not refused"
[ -e "$tmp/report.txt" ] && fail "a refused update opened a unit's port"

export WQJ5_DRIVER_MAIN_IMAGE
WQJ5_DRIVER_MAIN_IMAGE=$(win "$tmp/good/143.bin")
run update --yes --unit 1 --firmware "$(win "$tmp/good")" --trace "$(win "$tmp/trace.txt")" ||
  fail "update: exit code $?"
holds_image 1 || fail "unit 1 does not hold the folder's image 143"
nothing_else_sent 1 || fail "the update sent unit 1 a reset or a short message"
run versions --unit 1 || fail "versions after the update: exit code $?"
nothing_else_sent 1 || fail "the version check sent unit 1 a reset or a short message"
grep -q "WriteBlock address 0x23F800 length 2048" "$tmp/trace.txt" || fail "the trace lacks the last block"

rm -f "$tmp/report.txt"
WQJ5_DRIVER_FAULTS="2:write:noanswer:1000000:2" run update --all --yes --firmware "$(win "$tmp/good")"
rc=$?
[ "$rc" -eq 1 ] || fail "update --all with unit 2 failing: exit code $rc, expected 1"
for unit in 1 3; do
  holds_image "$unit" || fail "unit $unit does not hold the image"
done
holds_image 2 && fail "unit 2 holds an image"
grep -q "unit 2:" "$tmp/err.txt" || fail "unit 2's failure was not named"

rm -f "$tmp/report.txt"
WQJ5_DRIVER_FAULTS="1:write:lostwrite:1:5" run update --verify --yes --unit 1 \
  --firmware "$(win "$tmp/good")" || fail "update --verify with a lost write: exit code $?"
holds_image 1 || fail "update --verify left unit 1 without the image"

# Each send reported done only after the unit's answer has arrived: no answer is waited out.
rm -f "$tmp/report.txt"
WQJ5_DRIVER_DONE_LATE=5 run update --yes --unit 1 --firmware "$(win "$tmp/good")" \
  --trace "$(win "$tmp/late-done.txt")" || fail "update with late send completions: exit code $?"
holds_image 1 || fail "late send completions left unit 1 without the image"
grep -q "none within" "$tmp/late-done.txt" && fail "an answer that had come was waited out"
[ "$(grep -c " out .* WriteBlock " "$tmp/late-done.txt")" -eq 512 ] ||
  fail "late send completions made a block go twice"

# A block's answer lost on the way: the update still ends with the image in place.
rm -f "$tmp/report.txt"
WQJ5_DRIVER_FAULTS="1:write:replylost:1:5" run update --yes --unit 1 \
  --firmware "$(win "$tmp/good")" || fail "update with a lost answer: exit code $?"
holds_image 1 || fail "a lost answer left unit 1 without the image"
# The unit's cable pulled after 40 messages: the send fails, and the error line carries WinMM's
# own words for it beside the updater's text.
WQJ5_DRIVER_PULL=1:40 run update --yes --unit 1 --firmware "$(win "$tmp/good")" \
  --trace "$(win "$tmp/pulled.txt")"
rc=$?
[ "$rc" -eq 1 ] || fail "update with a pulled cable: exit code $rc, expected 1"
tr -d '\r' <"$tmp/err.txt" | grep -q "^wqj5: unit 1: the MIDI service said: midiOutLongMsg: ." ||
  fail "the pulled cable's error lines lack WinMM's words"
# The send's error says the device has gone: the block's time-out follows at once, not after
# 32 tries.
tr -d '\r' <"$tmp/err.txt" | grep -qx "wqj5: unit 1: Time out error(4)" ||
  fail "the pulled cable did not end in the block's time-out"
sed -n '/has left the system/,$p' "$tmp/pulled.txt" | grep -q "^[0-9.]* out " &&
  fail "a block was sent again after the cable was pulled"

# A unit keeping its flash in a file (WQJ5_DRIVER_FLASH) whose cable is pulled mid-update: the
# next program that starts the driver finds MAIN incomplete (versions says so), and an update
# restores it.
export WQJ5_DRIVER_FLASH="1:$(win "$tmp/flash.bin")"
WQJ5_DRIVER_PULL=1:100 run update --yes --unit 1 --firmware "$(win "$tmp/good")"
[ $? -eq 1 ] || fail "update of a unit keeping its flash, cable pulled: exit code not 1"
run versions --unit 1 || fail "versions after the pulled cable: exit code $?"
tr -d '\r' <"$tmp/out.txt" | grep -qxF "MAIN holds no complete firmware: the last update did not finish; run 'wqj5 update'" ||
  fail "versions does not name the unit whose update did not finish"
rm -f "$tmp/report.txt"
run update --yes --unit 1 --firmware "$(win "$tmp/good")" || fail "update after the cut: exit code $?"
holds_image 1 || fail "the update after the cut left unit 1 without the image"
unset WQJ5_DRIVER_FLASH

# Units whose ports Windows names its own way: --ports takes a unit by those names after its
# identity answer, and a pair that answers as another device gets nothing else.
export WQJ5_DRIVER_NAMES="1:WQJ-5 MIDI 1.0 In,WQJ-5 MIDI 1.0 Out;2:WQJ-5 B In,WQJ-5 B Out"
rm -f "$tmp/report.txt"
WQJ5_DRIVER_UNITS=2 run update --yes --ports "WQJ-5 MIDI 1.0 In" "WQJ-5 MIDI 1.0 Out" \
  --firmware "$(win "$tmp/good")" || fail "update --ports: exit code $?"
holds_image 1 || fail "update --ports left unit 1 without the image"
WQJ5_DRIVER_UNITS=2 WQJ5_DRIVER_FAULTS="2:identity:wrongmodel:1000" run update --yes \
  --ports "WQJ-5 B In" "WQJ-5 B Out" --firmware "$(win "$tmp/good")" --trace "$(win "$tmp/other.txt")"
rc=$?
[ "$rc" -eq 1 ] || fail "update --ports of another device: exit code $rc, expected 1"
tr -d '\r' <"$tmp/err.txt" | grep -qF "answered the identity request, but not as a WQJ-5" ||
  fail "update --ports of another device did not say so"
grep "^[0-9.]* out " "$tmp/other.txt" | grep -vq "IdentityRequest" && fail "another device got more than the identity request"
unset WQJ5_DRIVER_NAMES
# A second wqj5.exe on a unit being written, on a slower link, is refused and sends nothing.
rm -f "$tmp/report.txt"
WQJ5_DRIVER_LINK=100000 "$wine" "$wqj5" update --unit 1 --yes --firmware "$(win "$tmp/good")" \
  >"$tmp/out.txt" 2>"$tmp/err.txt" &
first=$!
for _ in $(seq 600); do
  grep -q "the flash is being changed" "$tmp/out.txt" && break
  sleep 0.1
done
grep -q "the flash is being changed" "$tmp/out.txt" || fail "no write began"
"$wine" "$wqj5" update --unit 1 --yes --firmware "$(win "$tmp/good")" \
  --trace "$(win "$tmp/second.txt")" >/dev/null 2>"$tmp/second-err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "a second update of a unit in use: exit code $rc, expected 1"
tr -d '\r' <"$tmp/second-err.txt" | grep -qxF "wqj5: unit 1: in use by another updater" ||
  fail "the second update did not say the unit is in use"
grep -q " out " "$tmp/second.txt" && fail "the second update sent something"
wait "$first" || fail "the first update, beside a refused second: exit code $?"
holds_image 1 || fail "the first update did not write the image"
# Ctrl-C (Wine hands SIGINT to the console's handler): the first during the write warns, the
# second stops.
WQJ5_DRIVER_LINK=100000 "$wine" "$wqj5" update --unit 3 --yes --firmware "$(win "$tmp/good")" \
  >"$tmp/out.txt" 2>"$tmp/err.txt" &
updater=$!
wait_for() {
  for _ in $(seq 600); do
    grep -q "$1" "$2" && return 0
    sleep 0.1
  done
  return 1
}
wait_for "the flash is being changed" "$tmp/out.txt" || fail "no write began"
program=$(pgrep -f "wqj5.exe update --unit 3") || fail "wqj5.exe is not running"
kill -INT "$program"
wait_for "Press Ctrl-C again" "$tmp/out.txt" || fail "the first Ctrl-C did not warn"
kill -0 "$program" 2>/dev/null || fail "the first Ctrl-C stopped the update"
kill -INT "$program"
wait "$updater"
rc=$?
[ "$rc" -eq 130 ] || fail "two Ctrl-Cs: exit code $rc, expected 130"
grep -q "^3  *aborted" "$tmp/out.txt" || fail "the summary does not say the unit was stopped"

# The report for support: every section, the units' versions, the history (the
# stopped update among it) and the last traces; the profile's folder, which carries the user's
# name, only as "~".
run report "$(win "$tmp/support.txt")" || fail "report: exit code $?"
for section in Program System "MIDI services" Ports Units "Firmware images" History "Last traces"; do
  grep -qxF "== $section ==" "$tmp/support.txt" || fail "the report has no section $section"
done
grep -q "^Windows .* under Wine " "$tmp/support.txt" || fail "the report does not name the system"
# (Each program that opens the driver meets its units afresh, with the stamps they start with.)
sed -n '/^Unit 2: /,/^  CPLD /p' "$tmp/support.txt" | grep -qxF "  MAIN 1.10" ||
  fail "the report does not show unit 2's MAIN"
grep -q "update  unit 3  aborted at write" "$tmp/support.txt" ||
  fail "the report's history lacks the stopped update"
grep -q " out .* WriteBlock .*CRC-32 " "$tmp/support.txt" || fail "the report holds no trace"
grep -qiF 'C:\users\' "$tmp/support.txt" && fail "the report names the profile's folder"
grep -qF '~\AppData\Local\wqj5-updater\history.txt' "$tmp/support.txt" ||
  fail "the report does not say where the history is"
echo PASSED
